// The "Дополнительно..." dialog in this process: its fields made from the
// schema, a save read back, the refusals /settings makes, the keyboard, the
// screen reader's names, the layout at two DPIs, and a save that never holds
// the window's thread.

#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>
#include <thread>

#include "WindowDriver.h"
#include "platform/IniFile.h"
#include "platform/MessagePump.h"
#include "platform/Text.h"
#include "settings/AdvancedSettingsForm.h"
#include "shared/SettingsFile.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The fixture opens the real form in this process over an ini file in a temporary folder, drives
// it with window messages and then looks at the window and the file. Open builds the form with a
// stubbed service lookup; Box finds a control by its setting's place in the full list, and Press
// clicks a button and returns when the click is handled. Read opens the file afresh, so a test
// sees what was written and not what the form holds. Setting duringLookup lets a test act in the
// middle of the lookup.
class AdvancedTest : public ::testing::Test {
protected:
    void Open(std::vector<const Setting*> fields = AdvancedSettings(), int dpi = 96) {
        AdvancedSettingsEnvironment env;
        env.SettingsPath = path;
        env.Fields = std::move(fields);
        env.Dpi = dpi;
        env.ServiceName = L"Service1C";
        // Stands in for the service manager: answers the first name that is not Known1C, or an
        // empty string when every name is known. For "Known1C;NoSuch1C" the answer is NoSuch1C.
        env.MissingService = [this](const std::vector<std::wstring>& names) -> std::wstring {
            // Calling an empty std::function throws, and most tests here leave the hook unset.
            if (duringLookup) duringLookup();
            for (const std::wstring& n : names)
                if (n != L"Known1C") return n;
            return {};
        };
        // A second Open in one test replaces the form. The new one is constructed before the old
        // one is destroyed, and its Saved state starts over.
        form = std::make_unique<TAdvancedForm>(env);
        form->Create(nullptr);
        form->Show();
        ::SetForegroundWindow(form->Handle());
        // Handles what showing and activating the window has queued, so that the focus has settled
        // before a test looks at it.
        plat::ProcessMessages();
    }
    // Matches by address, not by key, in the full list. The index therefore fits only a form
    // opened with that list; an entry made inside a test is not found, which fails the test and
    // yields 0.
    size_t FieldOf(const Setting& s) const {
        const auto fields = AdvancedSettings();
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == &s) return i;
        ADD_FAILURE() << "no field for " << plat::ToUtf8(s.Key);
        return 0;
    }
    // Usable only while the window is open and holds the default fields. With a list of its own a
    // test has to take BoxId from the position it gave the entry.
    HWND Box(const Setting& s) const {
        return ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(FieldOf(s)));
    }
    // The message is sent, not posted, so the save and any message box it raises are over before
    // this returns. Whatever is to answer that box must be ready before the call.
    void Press(int id) { ::SendMessageW(::GetDlgItem(form->Handle(), id), BM_CLICK, 0, 0); }
    // The handle turns null once the window is gone while the form object lives on, so Saved can
    // still be asked afterwards.
    bool Closed() const { return form->Handle() == nullptr; }
    // The default text tells a key that is absent from one that is present but empty.
    std::wstring Read(const Setting& s) const {
        return plat::IniFile(path).ReadString(s.Section, s.Key, L"<missing>");
    }

    TempDir dir{L"advanced"};
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::wstring path = dir / L"Service.ini";
    std::function<void()> duringLookup;
    // Declared last and so destroyed first, while the hook and the folder it works with still
    // exist.
    std::unique_ptr<TAdvancedForm> form;
};

}  // namespace

TEST_F(AdvancedTest, EverySettingBeyondTheWindowsOwnHasAFieldMadeFromItsEntry) {
    const auto fields = AdvancedSettings();
    // The count alone would not notice one setting swapped for another, so the loop below also
    // looks for each of the six by address.
    ASSERT_EQ(fields.size(), std::size(settings::kAllSettings) - 6) << "all but the window's six";
    for (const Setting* own : {&settings::BasePath, &settings::BinPath, &settings::SQLServ,
                               &settings::DBServ, &settings::SQL, &settings::WMClose})
        EXPECT_EQ(std::find(fields.begin(), fields.end(), own), fields.end()) << plat::ToUtf8(own->Key);
    // Only three keys are present; the other fields must therefore show their defaults.
    WriteBytes(
        path,
        "[Service]\r\nStopTimeout=60\r\nDelayedStart=1\r\nClientArguments=/DisableStartupMessages\r\n");
    Open();
    for (size_t i = 0; i < fields.size(); ++i) {
        const Setting& s = *fields[i];
        SCOPED_TRACE(plat::ToUtf8(s.Key));
        const HWND box = ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(i));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(form->Find(TAdvancedForm::BoxId(i))->Hint(), s.Meaning)
            << "its meaning as the tooltip";
        // A check box carries its own caption, while the other kinds have a separate label with an
        // id of its own.
        const HWND caption = s.Kind == SettingKind::Flag
                                 ? box
                                 : ::GetDlgItem(form->Handle(), TAdvancedForm::CaptionId(i));
        // The window's text has an ampersand before the Alt letter and CaptionOf has none, so it
        // is taken out before comparing.
        std::wstring text = TextOf(caption);
        text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
        EXPECT_EQ(text, TAdvancedForm::CaptionOf(s));
    }
    // Each as the file has it, or its default.
    EXPECT_EQ(TextOf(Box(settings::StopTimeout)), L"60");
    EXPECT_EQ(TextOf(Box(settings::HungAfter)), L"0");  // the default: the hang check off
    EXPECT_EQ(TextOf(Box(settings::KeepDays)), L"0");
    EXPECT_EQ(TextOf(Box(settings::ClientArguments)), L"/DisableStartupMessages");
    EXPECT_TRUE(IsChecked(Box(settings::DelayedStart)));
    EXPECT_FALSE(IsChecked(Box(settings::RestartClient)));
    EXPECT_EQ(TAdvancedForm::CaptionOf(settings::StopTimeout),
              L"StopTimeout, секунд (по умолчанию 180):");
}

TEST_F(AdvancedTest, ANewEntryShowsUpWithNoCodeOfItsOwn) {
    // An entry no build has: a number, with its own bounds and default.
    static constexpr Setting kNew{L"Service",
                                  L"QueueDepth",
                                  SettingKind::Number,
                                  7,
                                  1,
                                  50,
                                  L"QUEUEDEPTH",
                                  L"7",
                                  L"Сколько заданий держать в очереди."};
    // Static like the entry above: the form is given addresses, and the fixture destroys it only
    // after the test body has ended.
    static constexpr Setting kFlag{L"Log",     L"Verbose", SettingKind::Flag,   0, 0, 1,
                                   L"VERBOSE", L"0",       L"Подробный журнал."};
    // The order given here sets the ids: StopTimeout is field 0, QueueDepth 1 and Verbose 2.
    Open({&settings::StopTimeout, &kNew, &kFlag});
    EXPECT_EQ(TextOf(::GetDlgItem(form->Handle(), TAdvancedForm::CaptionId(1))),
              L"&QueueDepth (по умолчанию 7):");
    const HWND box = ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(1));
    EXPECT_EQ(TextOf(box), L"7");
    EXPECT_EQ(TextOf(::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(2))), L"&Verbose");
    // Its bounds refuse as the schema says; a value inside them is written.
    {
        // Must exist before the click, because Press does not return until the message box has
        // been answered. Join comes before texts is read.
        BoxCloser answer(TAdvancedForm::kCaption, {}, kDialogClass);
        // One above the entry's upper bound of 50.
        TypeInto(box, L"51");
        Press(TAdvancedForm::kSave);
        answer.Join();
        EXPECT_TRUE(Contains(answer.texts, L"QueueDepth не записан: ожидается целое число от 1"))
            << plat::ToUtf8(Lines(answer.texts));
    }
    EXPECT_FALSE(Closed());
    // The refusal left the window open, so the same box takes the second try: 12 lies between 1
    // and 50.
    TypeInto(box, L"12");
    ::SendMessageW(::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(2)), BM_CLICK, 0, 0);
    Press(TAdvancedForm::kSave);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Read(kNew), L"12");
    EXPECT_EQ(Read(kFlag), L"1");
    EXPECT_EQ(Read(settings::StopTimeout), L"<missing>") << "untouched: not written";
}

TEST_F(AdvancedTest, ASaveWritesOnlyWhatChangedAndReadsBack) {
    // The comment line is there to show that a save edits the file and does not write it anew.
    WriteBytes(path, "; kept\r\n[Service]\r\nStopTimeout=60\r\n");
    Open();
    TypeInto(Box(settings::StopTimeout), L"90");
    TypeInto(Box(settings::KeepDays), L"14");
    // The one name the fixture's lookup accepts; another would turn this save into a refusal.
    TypeInto(Box(settings::DependOnService), L"Known1C");
    TypeInto(Box(settings::ClientArguments), L"/C\"обмен\" /DisableStartupMessages");
    ::SendMessageW(Box(settings::DelayedStart), BM_CLICK, 0, 0);
    Press(TAdvancedForm::kSave);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(form->Saved());
    const plat::IniFile ini(path);
    EXPECT_EQ(ReadNumber(ini, settings::StopTimeout), 90u);
    EXPECT_EQ(ReadNumber(ini, settings::KeepDays), 14u);
    EXPECT_EQ(ReadText(ini, settings::DependOnService), L"Known1C");
    EXPECT_EQ(ReadText(ini, settings::ClientArguments), L"/C\"обмен\" /DisableStartupMessages");
    EXPECT_TRUE(ReadFlag(ini, settings::DelayedStart));
    for (const Setting* s :
         {&settings::HungAfter, &settings::RestartClient, &settings::RestartBlockedAfter})
        EXPECT_EQ(Read(*s), L"<missing>") << plat::ToUtf8(s->Key) << ": left as read, not written";
    // Either encoding of the saved file is accepted, so the comment is looked for both as bytes
    // and as UTF-16.
    EXPECT_TRUE(ReadBytes(path).find("; kept") != std::string::npos ||
                ReadUtf16(path).find(L"; kept") != std::wstring::npos)
        << "the rest of the file stays";

    // Opened again: what was saved; an emptied text clears its key.
    Open();
    EXPECT_EQ(TextOf(Box(settings::StopTimeout)), L"90");
    TypeInto(Box(settings::DependOnService), L"");
    Press(TAdvancedForm::kSave);
    EXPECT_EQ(ReadText(plat::IniFile(path), settings::DependOnService), L"");
}

TEST_F(AdvancedTest, RefusesWhatTheSettingsSwitchRefusesAndWritesNothing) {
    const std::string before = "[Service]\r\nStopTimeout=60\r\n";
    WriteBytes(path, before);
    struct Case {
        const Setting* setting;
        std::wstring typed;
        std::wstring said;
    };
    // An empty number is refused and not taken as 0. The stubbed lookup would also call Service1C
    // missing, so the text expected for it shows that the check against the service itself wins
    // over the lookup.
    const Case cases[] = {
        {&settings::StopTimeout, L"0", L"StopTimeout не записан: ожидается целое число секунд от 1"},
        {&settings::HungAfter, L"две минуты",
         L"HungAfter не записан: ожидается целое число секунд от 0"},
        {&settings::KeepDays, L"", L"KeepDays не записан: ожидается целое число от 0"},
        {&settings::DependOnService, L"Known1C;NoSuch1C",
         L"DependOnService не записан: служба \"NoSuch1C\" не найдена"},
        {&settings::DependOnService, L"Known1C;Service1C",
         L"DependOnService не записан: служба \"Service1C\" не может запускаться после самой себя"},
        {&settings::DependOnService, L"\"Known1C\"",
         L"DependOnService не записан: кавычки и управляющие символы"},
        {&settings::ClientArguments, L" /DisableStartupMessages",
         L"ClientArguments не записан: пробелы в начале или в конце значения не сохранятся"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.typed));
        const HWND box = Box(*c.setting);
        TypeInto(box, c.typed);
        // This value alone would be accepted. Were it written although its neighbour is refused,
        // the byte comparison below would fail: a save is all or nothing.
        TypeInto(Box(settings::RestartBlockedAfter), L"5");  // a good change beside it
        BoxCloser answer(TAdvancedForm::kCaption, {}, kDialogClass);
        Press(TAdvancedForm::kSave);
        answer.Join();
        EXPECT_TRUE(Contains(answer.texts, c.said)) << plat::ToUtf8(Lines(answer.texts));
        EXPECT_TRUE(Contains(answer.texts, L"Service.ini не изменён."));
        // Fatal, since the steps after it need the window's controls.
        ASSERT_FALSE(Closed());
        EXPECT_EQ(ReadBytes(path), before) << "nothing written";
        EXPECT_EQ(::GetFocus(), box) << "the caret back in the refused field";
        EXPECT_EQ(TextOf(box), c.typed) << "what was typed stays";
        // The window stays open for the next case, so the field gets a value that passes. A "0"
        // left in StopTimeout would still be refused when the next case tests HungAfter.
        TypeInto(box, c.setting->Kind == SettingKind::Text || c.setting->Kind == SettingKind::Arguments
                          ? L""
                          : L"5");
    }
}

TEST_F(AdvancedTest, KeyboardCompleteAndNamedForScreenReaders) {
    WriteBytes(path, "[Service]\r\nStopTimeout=60\r\n");
    Open();
    // Posted and then pumped, because a sent message would go straight to the control and bypass
    // the message loop, where dialog keys are handled. The focus is asked anew for each key. For
    // WM_SYSCHAR the bit in lParam says that Alt is held down; otherwise 1 is the repeat count.
    const auto key = [&](UINT msg, WPARAM vk) {
        ::PostMessageW(::GetFocus(), msg, vk, msg == WM_SYSCHAR ? 0x20000000 : 1);
        plat::ProcessMessages();
    };
    // The first field has the focus; Tab goes through every field, then the buttons.
    const auto fields = AdvancedSettings();
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(0)));
    for (size_t i = 1; i < fields.size(); ++i) {
        key(WM_KEYDOWN, VK_TAB);
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(i))) << i;
    }
    key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), TAdvancedForm::kSave);
    key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), TAdvancedForm::kCancel);
    // Alt with a caption's letter goes to its field; every caption has one, no two the same.
    std::wstring letters;
    for (size_t i = 0; i < fields.size(); ++i) {
        const int id = fields[i]->Kind == SettingKind::Flag ? TAdvancedForm::BoxId(i)
                                                            : TAdvancedForm::CaptionId(i);
        const std::wstring text = TextOf(::GetDlgItem(form->Handle(), id));
        const size_t amp = text.find(L'&');
        ASSERT_NE(amp, std::wstring::npos) << plat::ToUtf8(text);
        // Lower case, so that captions differing only in the case of their letter count as a
        // clash. "&QueueDepth" would give q.
        const wchar_t letter = static_cast<wchar_t>(std::towlower(text[amp + 1]));
        EXPECT_EQ(letters.find(letter), std::wstring::npos) << plat::ToUtf8(text);
        letters += letter;
        // The letter of a check box also clicks it, which would change a value that the Enter
        // below then saves.
        if (fields[i]->Kind == SettingKind::Flag) continue;
        key(WM_SYSCHAR, letter);
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(form->Handle(), TAdvancedForm::BoxId(i)))
            << plat::ToUtf8(text);
    }
    // Screen readers hear each box by its caption.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        // The inner block ends the life of this object before COM is shut down.
        const Heard heard = HeardOf(Box(settings::StopTimeout));
        ASSERT_EQ(heard.object, S_OK);
        EXPECT_EQ(heard.named, S_OK);
        // The spoken name has neither the ampersand nor the final colon of the caption.
        EXPECT_EQ(heard.name, L"StopTimeout, секунд (по умолчанию 180)");
    }
    ::CoUninitialize();

    // Enter in a field saves; Escape closes without saving.
    ::SetFocus(Box(settings::StopTimeout));
    TypeInto(Box(settings::StopTimeout), L"75");
    key(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Read(settings::StopTimeout), L"75");
    Open();
    TypeInto(Box(settings::StopTimeout), L"30");
    key(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(form->Saved());
    // Still the 75 that Enter saved; the 30 typed before Escape is dropped.
    EXPECT_EQ(Read(settings::StopTimeout), L"75");
}

TEST_F(AdvancedTest, LaidOutAt96And144Dpi) {
    const auto fields = AdvancedSettings();
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        Open(fields, dpi);
        // MulDiv rounds to the nearest whole number, halves upwards: the width 413 becomes 619.5
        // and so 620 at 144 DPI, and the left edge 235 becomes 353.
        const auto scaled = [&](int v) { return ::MulDiv(v, dpi, 96); };
        RECT client;
        ::GetClientRect(form->Handle(), &client);
        EXPECT_EQ(client.right, scaled(413));
        // The sum is scaled as a whole, not piece by piece. Ten fields would give 8 + 260 + 25 + 8
        // = 301 at 96 DPI and 452 at 144.
        EXPECT_EQ(client.bottom, scaled(8 + static_cast<int>(fields.size()) * 26 + 25 + 8));
        RECT last = ClientRectIn(form->Handle(), Box(settings::StopTimeout));
        EXPECT_EQ(last.left, scaled(235));
        // Nothing overlaps, nothing leaves the window.
        std::vector<RECT> seen;
        ::EnumChildWindows(
            form->Handle(),
            [](HWND child, LPARAM lp) -> BOOL {
                // The callback has to be a lambda without captures to convert to a plain function
                // pointer, so the vector travels through the LPARAM.
                auto* all = reinterpret_cast<std::vector<RECT>*>(lp);
                // Taken in screen coordinates, then mapped to the parent's client area so that it
                // can be compared with the form's client size.
                RECT r;
                ::GetWindowRect(child, &r);
                ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
                all->push_back(r);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&seen));
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_LE(seen[i].right, client.right) << i;
            EXPECT_LE(seen[i].bottom, client.bottom) << i;
            // Starting after i looks at each pair once and never at a control with itself. Edges
            // that merely touch do not count as an intersection.
            for (size_t j = i + 1; j < seen.size(); ++j) {
                RECT both;
                EXPECT_FALSE(::IntersectRect(&both, &seen[i], &seen[j]))
                    << i << " and " << j << ": " << seen[i].left << "," << seen[i].top << "-"
                    << seen[i].right << "," << seen[i].bottom << " and " << seen[j].left << ","
                    << seen[j].top << "-" << seen[j].right << "," << seen[j].bottom;
            }
        }
        ::DestroyWindow(form->Handle());
    }
}

TEST_F(AdvancedTest, TheSaveNeverHoldsTheWindowsThread) {
    // The service manager's answer waits until the window has answered a
    // message from another thread: were the check made on the window's
    // thread, that answer could not come and the lookup would give up.
    const plat::UniqueHandle answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> lookupSawAnswer{false};
    duringLookup = [&] {
        // Longer than the asker's own limit of 100 + 4000 ms, so the asker has its result before
        // this wait runs out.
        lookupSawAnswer = ::WaitForSingleObject(answered.get(), 5000) == WAIT_OBJECT_0;
    };
    Open();
    // The handle is copied here because form->Handle() turns null as soon as the save closes the
    // window. The short sleep gives the main thread time to reach the save.
    std::thread asker([&, window = form->Handle()] {
        ::Sleep(100);
        DWORD_PTR result = 0;
        // Nonzero only if the window handled the message in time; a timeout leaves the event unset
        // and the lookup reports failure.
        if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 4000, &result))
            ::SetEvent(answered.get());
    });
    TypeInto(Box(settings::DependOnService), L"Known1C");
    // A message sent from another thread is delivered only when the window's thread looks for
    // messages, so this call has to keep handling them while the lookup waits.
    Press(TAdvancedForm::kSave);
    // The thread refers to locals of this test and must end before they do.
    asker.join();
    EXPECT_TRUE(lookupSawAnswer) << "the window did not answer during the save";
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Read(settings::DependOnService), L"Known1C");
}
