// Row-major walk over the index vectors of a shape.
#include "quvo/iterators.h"

#include <algorithm>

namespace quvo {

ShapeIterator::iterator::iterator(const std::vector<std::int64_t>* shape) : shape_(shape) {
    const bool empty = shape->empty() || std::any_of(shape->begin(), shape->end(),
                                                     [](std::int64_t e) { return e < 1; });
    done_ = empty;
    if (!done_) current_.assign(shape->size(), 0);
}

ShapeIterator::iterator& ShapeIterator::iterator::operator++() {
    if (done_) return *this;
    // Walk from the last axis towards the first: increment the first position
    // that can grow, reset the faster ones behind it.
    for (std::size_t k = current_.size(); k-- > 0;) {
        if (current_[k] + 1 < (*shape_)[k]) {
            ++current_[k];
            std::fill(current_.begin() + static_cast<std::ptrdiff_t>(k) + 1, current_.end(), 0);
            return *this;
        }
    }
    done_ = true;
    current_.clear();
    return *this;
}

}  // namespace quvo
