#pragma once
// The exchange thread's setup, one way through: the settings file is read
// once into the options, and from the options each part is given what it
// reads: the controller its ControllerSettings, the health watch its
// HealthTiming. A new setting of the thread is read in LoadServiceOptions
// and handed on here, to the one part that uses it.

#include <string>

#include "service/AnswerRules.h"
#include "service/ClientHealth.h"
#include "service/MainClass.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"

// "Service.ini" (or the instance's own file) as read at the thread's start.
struct ExchangeOptions {
    ServiceSettings client;  // [Paths], [SQL], [Info]
    ServiceOptions service;  // [Service], [Log]
    AnswerRules answers;     // [Answers]
};

// Never fails, as LoadSettings and LoadServiceOptions.
ExchangeOptions ReadExchangeOptions(const std::wstring& iniPath);

ControllerSettings ControllerSettingsOf(const ExchangeOptions& options);
HealthTiming HealthTimingOf(const ExchangeOptions& options);
