/*
 * Ties a dataset's creation property list to a scope, so that it is released on early returns and
 * exceptions too.
 */
#pragma once

#include "bindings/h5_bindings.h"
#include "utility/h5_log.h"

#include <string>
#include <utility>

namespace h5 {

// A dataset's creation property list, closed when the scope ends.
class CreatePlist {
public:
    explicit CreatePlist(Id datasetId) : _id(HDF5Bindings::instance().H5D.getCreatePlist(datasetId)) {}
    ~CreatePlist() {
        if (_id < 0) return;
        try {
            HDF5Bindings::instance().H5P.close(_id);
        } catch (const std::exception& e) {
            log::warning(std::string("Failed to release a property list: ") + e.what());
        }
    }
    CreatePlist(const CreatePlist&) = delete;
    CreatePlist& operator=(const CreatePlist&) = delete;
    Id id() const { return _id; }
    // Forgets the id before the library call, so the destructor does not repeat a close that
    // threw. Unlike there, the error reaches the caller.
    void close() { HDF5Bindings::instance().H5P.close(std::exchange(_id, -1)); }

private:
    Id _id;
};

}  // namespace h5
