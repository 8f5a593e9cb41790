/*
 * Expands the wire macros for the fixture kinds and gathers those kinds into two registries. The
 * JSON registry is derived from the plain one, so a kind added there reaches both. Both are
 * function-local statics, built on first call and then shared by reference.
 */
#include "fixture_kinds.hpp"

namespace fixture {

WIRE_DEFINE_ENUM(Color, FIXTURE_COLOR)
WIRE_DEFINE_RECORD(Inner, FIXTURE_INNER)
WIRE_DEFINE_RECORD(Holder, FIXTURE_HOLDER)

Inner defaultInner() {
    // The count of 1 differs from Inner's own default of 7, which tells this value apart from an
    // Inner with just a name.
    return Inner::make([](InnerBuilder& b) { b.name("from default").count(1); });
}

WIRE_DEFINE_RECORD(Defaulted, FIXTURE_DEFAULTED)
WIRE_DEFINE_ANY_OF_WRAPPER(Wrapper, FIXTURE_WRAPPER)
WIRE_DEFINE_RECORD(WrappedList, FIXTURE_WRAPPED_LIST)

const wire::Serializers& plainRegistry() {
    static const wire::Serializers s = [] {
        wire::Serializers r;
        r.addEnum(wire::enumKind<Color>())
            .addRecord(Inner::recordKind())
            .addRecord(Holder::recordKind())
            .addRecord(Defaulted::recordKind())
            .addRecord(Wrapper::recordKind())
            .addRecord(WrappedList::recordKind());
        return r;
    }();
    return s;
}

const wire::Serializers& jsonRegistry() {
    static const wire::Serializers s = plainRegistry().withJsonPlugin();
    return s;
}

}  // namespace fixture
