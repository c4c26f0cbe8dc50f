// The exchange thread driving the controller and the stand-in client.
#include "ControllerFixture.h"
#include "service/ServiceThreadUnit.h"

namespace {
}  // namespace
