#include "service/ExchangeSetup.h"

ExchangeOptions ReadExchangeOptions(const std::wstring& iniPath) {
    return {LoadSettings(iniPath), LoadServiceOptions(iniPath), LoadAnswerRules(iniPath)};
}

ControllerSettings ControllerSettingsOf(const ExchangeOptions& options) {
    ControllerSettings settings;
    settings.client = options.client;
    settings.clientArguments = options.service.ClientArguments;
    settings.stopLimitMs = ULONGLONG{options.service.StopTimeoutSec} * 1000;
    settings.wakeOnClientEnd = options.service.RestartClient;
    return settings;
}

HealthTiming HealthTimingOf(const ExchangeOptions& options) {
    HealthTiming timing;
    timing.hungAfterMs = ULONGLONG{options.service.HungAfterSec} * 1000;
    timing.mendAfterMs = ULONGLONG{options.service.RestartBlockedAfterMin} * 60000;
    return timing;
}
