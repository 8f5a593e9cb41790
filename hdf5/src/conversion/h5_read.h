#pragma once

#include "bindings/h5_api.h"
#include "h5_buffer.h"
#include "h5_slice.h"
#include "h5_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace h5 {

// The dataspaces of one read: the file dataspace with the hyperslab selected on it, the memory
// dataspace, and the shape of the axes that keep their dimension. Closes both spaces.
class Selection {
public:
    Selection() = default;
    Selection(Selection&& other) noexcept;
    Selection& operator=(Selection&&) = delete;
    Selection(const Selection&) = delete;
    ~Selection();

    // Closes the memory dataspace, then the file dataspace.
    void close();

    Id fileSpace = -1;
    Id memorySpace = -1;
    std::vector<std::int64_t> memoryShape;
};

// Per axis of the dataset the first element, step and count the indices select (count 1 for
// an int index), and the shape of the axes that keep their dimension.
struct SelectionBounds {
    std::vector<std::int64_t> start, step, count;
    std::vector<std::int64_t> memoryShape;
};
SelectionBounds selectionBounds(const SpaceInfo& space, const std::vector<Index>& indices);

// Builds the selection of the indices on a dataset of the given dataspace.
Selection hypersliceData(const SpaceInfo& space, const std::vector<Index>& indices);

// Reads the selection of a dataset into an array made by the target. Failures name the
// dataset by datasetPath (by its identifier when that is empty).
void readData(Id datasetId, const std::vector<Index>& indices, ArrayTarget& target,
              const std::string& datasetPath = {});

}  // namespace h5
