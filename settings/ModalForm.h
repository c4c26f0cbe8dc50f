#pragma once
// A dialog of the settings window: a form owned by the window and shown modal
// over it (its owner disabled until it is closed, the owner's messages, its
// timer, its repaints, answered all the while), with the dialogs' one foot:
// the dialog's action and "&Отменить" at the right of its last row. Enter
// presses the action where the focus is on no button; Escape cancels.

#include <windows.h>

#include <string>

#include "platform/Window.h"

class ModalForm : public plat::Form {
public:
    static constexpr int kAction = 190;
    static constexpr int kCancel = 191;

    // Shows the created form and returns once it is destroyed (or the program
    // quits); the owner enabled and active again.
    void RunModal();

protected:
    // Designed at 96 DPI: the space around the rows, the buttons' height.
    static constexpr int kMargin = 8;
    static constexpr int kButtonHeight = 25;

    // Creates the form hidden, owned by `owner` and placed a little below and
    // right of its corner; the buttons' row at `buttonsTop`, the margin under it.
    void CreateOver(HWND owner, const std::wstring& caption, int clientWidth, int buttonsTop, int dpi);
    // From OnCreate, after the fields: the action button, then "&Отменить".
    void AddButtons(const std::wstring& actionText);
    // The dialog's end: the owner enabled first, so that the activation goes
    // back to it, then the form destroyed.
    void End();

    void OnCommand(int id, int code) override;
    // The action button pressed (or Enter).
    virtual void OnAction() = 0;
    // "&Отменить" and Escape end the dialog.
    void OnEscape() override { End(); }

private:
    HWND owner_ = nullptr;
    int width_ = 0;
    int buttonsTop_ = 0;
};
