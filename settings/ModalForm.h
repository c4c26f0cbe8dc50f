#pragma once
// A form shown as a modal dialog of the settings window: its owner disabled
// until it is closed, the owner's messages (its timer, its repaints) answered
// all the while.

#include <windows.h>

#include "platform/Window.h"

// Shows the created form and returns once it is destroyed (or the program
// quits); the owner enabled and active again.
void RunModal(plat::Form& form, HWND owner);
// The form's end: the owner enabled first, so that the activation goes back
// to it, then the form destroyed.
void EndModal(plat::Form& form, HWND owner);
