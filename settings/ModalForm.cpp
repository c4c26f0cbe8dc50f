#include "settings/ModalForm.h"

#include "platform/MessagePump.h"

void RunModal(plat::Form& form, HWND owner) {
    if (owner) ::EnableWindow(owner, FALSE);
    form.Show();
    while (form.Handle()) {
        if (!plat::SleepProcessingMessages(100, 100)) break;  // the program is quitting
    }
    if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
}

void EndModal(plat::Form& form, HWND owner) {
    if (owner) ::EnableWindow(owner, TRUE);
    if (form.Handle()) ::DestroyWindow(form.Handle());
}
