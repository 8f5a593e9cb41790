/*
 * Takes the calling thread's stack through glibc's backtrace functions and makes the C++ names in
 * it readable. A frame that cannot be demangled is kept as it came.
 */
#include "logging/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace vardelo::applog {

namespace {

// "binary(_ZN3foo3barEv+0x12) [0x...]" becomes "binary(foo::bar()+0x12) [0x...]".
QString demangleFrame(const char* raw) {
    QString frame = QString::fromLocal8Bit(raw);
    const int open = frame.indexOf(QLatin1Char('('));
    const int plus = frame.indexOf(QLatin1Char('+'), open);
    // A frame without a symbol, such as "binary(+0x12) [0x...]", has its plus right after the
    // bracket and is returned unchanged.
    if (open < 0 || plus <= open + 1) return frame;
    const QByteArray mangled = frame.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    // __cxa_demangle allocates the name with malloc, so it must be released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name) return frame;
    return frame.left(open + 1) + QString::fromLocal8Bit(name.get()) + frame.mid(plus);
}

}  // namespace

__attribute__((noinline)) StackTrace StackTrace::current() {
    void* addresses[64];
    const int count = backtrace(addresses, 64);
    // One malloc block holds the pointers and the strings, so only the outer pointer is freed.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses, count),
                                                         &std::free);
    StackTrace trace;
    if (!symbols) return trace;
    // Starts at 1 because frame 0 is this function, which noinline keeps on the stack.
    for (int i = 1; i < count; ++i) trace.frames << demangleFrame(symbols.get()[i]);
    return trace;
}

StackTrace StackTrace::fromText(const QString& text) {
    return StackTrace{text.split(QLatin1Char('\n'))};
}

}  // namespace vardelo::applog
