/*
 * Subclasses a control so that a WM_GETOBJECT query for its client object gets a wrapper around
 * the system's standard accessible object, with only the name replaced. The name is a heap string
 * passed to the subclass as its reference data and freed at WM_NCDESTROY. Each such query builds a
 * new wrapper with its own copy of the name, so a client may go on using one after the window and
 * its string are gone. Messages enter through NamedProc, are handled in NamedMessage and otherwise
 * go on down the subclass chain.
 */
#include "platform/AccessibleName.h"

#include "platform/Error.h"

#include <commctrl.h>
#include <oleacc.h>

namespace plat {

namespace {

// Together with NamedProc this identifies the subclass: setting and removing it must use the same
// pair.
constexpr UINT_PTR kSubclassId = 0x4E414D45;  // "NAME"

// The standard object with another name; every other call goes to it. (The
// system's annotation service would do the same without a subclass, but
// Wine's is a stub: this way works on both.)
class NamedAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to inner without an AddRef; the destructor gives it back.
    NamedAccessible(IAccessible* inner, const std::wstring& name) : inner_(inner), name_(name) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // These three must be answered with the wrapper itself: forwarded, they would hand the
        // client the standard object and, with it, the standard name.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // IOleWindow, IEnumVARIANT and the like: the standard object's own.
        return inner_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(::InterlockedIncrement(&refs_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is returned from the local, since refs_ no longer exists once the object has
        // deleted itself.
        const LONG left = ::InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return inner_->GetTypeInfoCount(n); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
        return inner_->GetTypeInfo(i, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT n, LCID lcid,
                                            DISPID* ids) override {
        return inner_->GetIDsOfNames(iid, names, n, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* arg) override {
        return inner_->Invoke(id, iid, lcid, flags, params, result, info, arg);
    }

    // IAccessible: the name of the control itself is ours.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        // Only VT_I4 with CHILDID_SELF (0) means the control itself; a child id such as 1 keeps
        // the name the standard object gives it.
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF) return inner_->get_accName(child, name);
        if (!name) return E_POINTER;
        *name = ::SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        // The caller owns the string and frees it. An empty name still allocates an empty BSTR and
        // gives S_OK; null means that the allocation failed.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return inner_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override {
        return inner_->get_accChildCount(n);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return inner_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return inner_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return inner_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return inner_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return inner_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return inner_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return inner_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return inner_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return inner_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        return inner_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
        return inner_->accNavigate(dir, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return inner_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return inner_->accDoDefaultAction(child);
    }
    // Goes to the standard object and leaves name_ alone, so get_accName keeps answering with the
    // name given at construction.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return inner_->put_accValue(child, value);
    }

private:
    // Private, so that the object can end only through Release, never by a delete from outside or
    // on the stack.
    ~NamedAccessible() { inner_->Release(); }

    // Starts at 1 for the creator, which must call Release once when it is done.
    LONG refs_ = 1;
    IAccessible* inner_;
    std::wstring name_;
};

LRESULT NamedMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR data);

// NamedMessage allocates and so can throw; no exception may unwind into the system's message
// dispatch, hence the guard around the whole body.
LRESULT CALLBACK NamedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                           DWORD_PTR data) noexcept {
    return GuardCallback<LRESULT>(0, [&] { return NamedMessage(hwnd, msg, wp, lp, data); });
}

LRESULT NamedMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR data) {
    auto* name = reinterpret_cast<std::wstring*>(data);
    // The object id is a negative 32-bit number (OBJID_CLIENT is -4). The cast compares the low 32
    // bits only, so it matches whether or not a 64-bit lp was sign-extended.
    if (msg == WM_GETOBJECT && static_cast<LONG>(lp) == OBJID_CLIENT) {
        IAccessible* standard = nullptr;
        if (SUCCEEDED(::CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(&standard)))) {
            auto* named = new NamedAccessible(standard, *name);
            // Needs the message's own wParam. A failure comes back as an error code in the result
            // and is passed on unchanged.
            const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wp, named);
            named->Release();  // the result holds its own reference
            return result;
        }
    }
    // The last message a window gets, so the string is needed no longer. The subclass is removed
    // before the delete, so that NamedProc is not called again with a dangling pointer.
    if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, &NamedProc, kSubclassId);
        delete name;
    }
    // Also reached when no standard object could be made, and after WM_NCDESTROY, which the
    // control's own procedure still needs for its cleanup.
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

// Call it on the thread that owns the control: SetWindowSubclass does not work across threads.
bool SetAccessibleName(HWND control, const std::wstring& name) {
    auto* kept = new std::wstring(name);
    if (::SetWindowSubclass(control, &NamedProc, kSubclassId, reinterpret_cast<DWORD_PTR>(kept)))
        return true;
    // Without a subclass no WM_NCDESTROY will reach NamedProc to free the copy.
    delete kept;
    return false;
}

}  // namespace plat
