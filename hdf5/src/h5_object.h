#pragma once

namespace h5 {

// A group or dataset opened through an H5File; the file closes it when it closes.
class H5Object {
public:
    virtual ~H5Object() = default;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

}  // namespace h5
