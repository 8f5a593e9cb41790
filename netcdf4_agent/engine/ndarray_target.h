// Dataset reads straight into an ndarray: the reader fills the array's own storage.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <quvo/ndarray.h>

#include "h5_buffer.h"

namespace netcdf4_agent {

class NdarrayTarget final : public h5::ArrayTarget {
  public:
    void* create(const std::vector<std::int64_t>& shape, h5::ElementType type) override;
    void setString(std::int64_t flatIndex, const char* bytes, std::int64_t length) override;

    // The array of the last read; throws std::logic_error before any read.
    quvo::ndarray take() const;

  private:
    std::optional<quvo::ndarray> array_;
};

}  // namespace netcdf4_agent
