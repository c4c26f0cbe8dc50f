#include "platform/WindowPicture.h"

#include <objbase.h>
#include <wincodec.h>

#include <memory>
#include <vector>
#include <utility>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/UniqueHandle.h"

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002  // Windows 8.1 and later
#endif

namespace plat {

namespace {

struct MemoryDcTraits {
    using Type = HDC;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type dc) noexcept { ::DeleteDC(dc); }
};
struct BitmapTraits {
    using Type = HBITMAP;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type bitmap) noexcept { ::DeleteObject(bitmap); }
};
using UniqueMemoryDc = UniqueAny<MemoryDcTraits>;
using UniqueBitmap = UniqueAny<BitmapTraits>;

// A window's device context, given back to that window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetWindowDC(window)) {}
    ~WindowDc() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A COM interface pointer, released once.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T** put() noexcept { return &p_; }

private:
    T* p_ = nullptr;
};

void Check(HRESULT result, const wchar_t* call) {
    if (FAILED(result)) throw Error::FromCode(call, static_cast<DWORD>(result));
}

// The calls of COM's library, loaded for one picture: the service takes
// pictures rarely, and under Wine ole32 and what it brings would otherwise
// stay in the process for good (about 600 KiB resident).
class OleLibrary {
public:
    OleLibrary()
        : module_(::LoadLibraryExW(SystemFolderPath(L"ole32.dll").c_str(), nullptr,
                                   LOAD_WITH_ALTERED_SEARCH_PATH)) {
        Win32Check(module_.get(), L"LoadLibraryExW");
        initialize = Find<decltype(&::CoInitializeEx)>("CoInitializeEx");
        uninitialize = Find<decltype(&::CoUninitialize)>("CoUninitialize");
        createInstance = Find<decltype(&::CoCreateInstance)>("CoCreateInstance");
        createStream = Find<decltype(&::CreateStreamOnHGlobal)>("CreateStreamOnHGlobal");
        streamMemory = Find<decltype(&::GetHGlobalFromStream)>("GetHGlobalFromStream");
    }

    decltype(&::CoInitializeEx) initialize = nullptr;
    decltype(&::CoUninitialize) uninitialize = nullptr;
    decltype(&::CoCreateInstance) createInstance = nullptr;
    decltype(&::CreateStreamOnHGlobal) createStream = nullptr;
    decltype(&::GetHGlobalFromStream) streamMemory = nullptr;

private:
    // From the system folder only: the service runs as LocalSystem.
    static std::wstring SystemFolderPath(const wchar_t* name) {
        return GrownText([](wchar_t* buffer, DWORD size) {
                   return Win32Check(::GetSystemDirectoryW(buffer, size), L"GetSystemDirectoryW");
               }) +
               L"\\" + name;
    }
    template <typename Function>
    Function Find(const char* name) const {
        const FARPROC found = Win32Check(::GetProcAddress(module_.get(), name), L"GetProcAddress");
        return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    }
    UniqueModule module_;
};

// COM for this thread, for as long as the object lives.
class ComScope {
public:
    explicit ComScope(const OleLibrary& ole) : ole_(ole) {
        Check(ole_.initialize(nullptr, COINIT_MULTITHREADED), L"CoInitializeEx");
    }
    ~ComScope() { ole_.uninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    const OleLibrary& ole_;
};

// True when every pixel is the first one's: nothing was drawn.
bool OneColour(HDC dc, HBITMAP bitmap, LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS))
        return false;
    for (const DWORD pixel : pixels)
        if ((pixel & 0xFFFFFF) != (pixels.front() & 0xFFFFFF)) return false;
    return true;
}

UniqueBitmap Printed(HWND window, LONG width, LONG height) {
    const WindowDc screen(window);
    if (!screen.get()) throw Error::FromLastError(L"GetWindowDC");
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!memory) throw Error::FromLastError(L"CreateCompatibleDC");
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
    if (!bitmap) throw Error::FromLastError(L"CreateCompatibleBitmap");
    const HGDIOBJ before = ::SelectObject(memory.get(), bitmap.get());
    // The full content needs Windows 8.1; an older system refuses the flag.
    bool printed = ::PrintWindow(window, memory.get(), PW_RENDERFULLCONTENT) ||
                   ::PrintWindow(window, memory.get(), 0);
    DWORD code = ::GetLastError();
    ::SelectObject(memory.get(), before);
    // A window that does not draw itself on request (Wine 8 prints another
    // process's window as one black area) is taken from the screen instead.
    if (!printed || OneColour(memory.get(), bitmap.get(), width, height)) {
        ::SelectObject(memory.get(), bitmap.get());
        const bool copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0,
                                     SRCCOPY | CAPTUREBLT) != FALSE;
        code = ::GetLastError();
        ::SelectObject(memory.get(), before);
        if (!printed && !copied) throw Error::FromCode(L"PrintWindow", code);
    }
    return bitmap;
}

std::string Encoded(HBITMAP bitmap) {
    // Loaded first, freed last: everything of COM is over before it goes.
    const OleLibrary ole;
    const ComScope com(ole);
    Com<IWICImagingFactory> factory;
    Check(ole.createInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_PPV_ARGS(factory.put())),
          L"CoCreateInstance(WICImagingFactory)");
    Com<IWICBitmap> source;
    Check(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, source.put()),
          L"CreateBitmapFromHBITMAP");
    Com<IStream> stream;
    Check(ole.createStream(nullptr, TRUE, stream.put()), L"CreateStreamOnHGlobal");
    Com<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), L"CreateEncoder");
    Check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), L"IWICBitmapEncoder::Initialize");
    Com<IWICBitmapFrameEncode> frame;
    Check(encoder->CreateNewFrame(frame.put(), nullptr), L"CreateNewFrame");
    Check(frame->Initialize(nullptr), L"IWICBitmapFrameEncode::Initialize");
    UINT width = 0, height = 0;
    Check(source->GetSize(&width, &height), L"IWICBitmap::GetSize");
    Check(frame->SetSize(width, height), L"SetSize");
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    Check(frame->SetPixelFormat(&format), L"SetPixelFormat");
    Check(frame->WriteSource(source.get(), nullptr), L"WriteSource");
    Check(frame->Commit(), L"IWICBitmapFrameEncode::Commit");
    Check(encoder->Commit(), L"IWICBitmapEncoder::Commit");
    HGLOBAL memory = nullptr;
    Check(ole.streamMemory(stream.get(), &memory), L"GetHGlobalFromStream");
    STATSTG stat{};
    Check(stream->Stat(&stat, STATFLAG_NONAME), L"IStream::Stat");
    const void* bytes = ::GlobalLock(memory);
    if (!bytes) throw Error::FromLastError(L"GlobalLock");
    std::string png(static_cast<const char*>(bytes), static_cast<size_t>(stat.cbSize.QuadPart));
    ::GlobalUnlock(memory);
    return png;
}

struct PrintJob {
    HWND window;
    WindowPng result;
};

DWORD WINAPI PrintThread(void* param) {
    // The job outlives a caller that gave up waiting: this thread holds it too.
    const std::unique_ptr<std::shared_ptr<PrintJob>> held(
        static_cast<std::shared_ptr<PrintJob>*>(param));
    PrintJob& job = **held;
    try {
        RECT frame{};
        Win32Check(::GetWindowRect(job.window, &frame), L"GetWindowRect");
        const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
        if (width <= 0 || height <= 0) throw Error(L"окно без размера");
        const UniqueBitmap bitmap = Printed(job.window, width, height);
        job.result.bytes = Encoded(bitmap.get());
        job.result.width = width;
        job.result.height = height;
    } catch (const std::exception& e) {
        job.result.why = ErrorText(e);
    }
    return 0;
}

}  // namespace

WindowPng PictureOf(HWND window, DWORD limitMs) {
    auto job = std::make_shared<PrintJob>();
    job->window = window;
    auto* held = new std::shared_ptr<PrintJob>(job);
    UniqueHandle thread(::CreateThread(nullptr, 0, PrintThread, held, 0, nullptr));
    if (!thread) {
        delete held;
        WindowPng none;
        none.why = Error::FromLastError(L"CreateThread").Message();
        return none;
    }
    if (::WaitForSingleObject(thread.get(), limitMs) != WAIT_OBJECT_0) {
        WindowPng none;
        none.why = L"окно не нарисовало себя за " + std::to_wstring(limitMs / 1000) + L" с";
        return none;
    }
    return std::move(job->result);
}

}  // namespace plat
