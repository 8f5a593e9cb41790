// The per-thread entry point: opens the library and binds its functions.
#include "quvo/bindings.h"

#include "quvocore.h"

#include <atomic>
#include <optional>

namespace quvo {
namespace {

std::atomic<std::int64_t> gLiveHandles{0};

thread_local std::unique_ptr<QuvoBindings> tInstance;
thread_local std::optional<LibraryLocator> tLocator;

}  // namespace

QuvoBindings& QuvoBindings::instance() {
    if (!tInstance) {
        // Nothing is stored unless every step succeeds, so a failure is retried
        // from the start by the next call.
        std::unique_ptr<QuvoBindings> made(
            new QuvoBindings(tLocator ? *tLocator : platformLocator()));
        tInstance = std::move(made);
    }
    return *tInstance;
}

void QuvoBindings::useLocatorOnThisThread(LibraryLocator locator) {
    tLocator = std::move(locator);
}

std::int64_t QuvoBindings::liveHandleCount() {
    return gLiveHandles.load();
}

void QuvoBindings::noteNewHandle(void* handle) {
    if (handle) gLiveHandles.fetch_add(1);
}

void QuvoBindings::noteReleasedHandle() {
    gLiveHandles.fetch_sub(1);
}

OpenedLibrary QuvoBindings::_openWithFallbacks(const LibraryLocator& locator) {
    return openWithFallbacks(locator);
}

QuvoBindings::QuvoBindings(const LibraryLocator& locator) {
    OpenedLibrary opened = _openWithFallbacks(locator);
    _quvoLib = opened.library;
    openedFrom_ = std::move(opened.openedFrom);
    _core = std::make_unique<QuvoCoreBindings>(_quvoLib);
    _math = std::make_unique<QuvoMathBindings>(_quvoLib);
}

// The library itself stays loaded.
QuvoBindings::~QuvoBindings() = default;

std::string QuvoBindings::lastErrorMessage() const {
    const auto get = lookupAs<decltype(&::get_last_error_message)>("get_last_error_message");
    const char* text = get();
    return text ? std::string(text) : std::string();
}

}  // namespace quvo
