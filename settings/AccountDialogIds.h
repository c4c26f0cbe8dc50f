#pragma once
// Resource identifiers of the service account dialog ("Учётная запись
// службы..."): a range of their own beside the other dialogs' identifiers.

#define IDD_ACCOUNT 2600
#define IDC_ACCOUNT_CURRENT 2601
#define IDC_ACCOUNT_SYSTEM 2602
#define IDC_ACCOUNT_VIRTUAL 2603
#define IDC_ACCOUNT_MANAGED 2604
#define IDC_ACCOUNT_USER 2605
#define IDC_ACCOUNT_NAME 2606
#define IDC_ACCOUNT_PASSWORD 2607
