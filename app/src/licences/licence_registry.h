#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vardelo {

struct LicenceEntry {
    QStringList packages;
    QString text;
};

// The licences shown by the licence page (the start-up's set holds the program's). Sources
// are read only when the page asks.
class LicenceRegistry {
  public:
    using Source = std::function<std::vector<LicenceEntry>()>;

    void addSource(Source source);
    std::size_t sourceCount() const { return sources_.size(); }
    // Reads every source in the order they were added; a failing source throws.
    std::vector<LicenceEntry> entries() const;
    void clear() { sources_.clear(); }

  private:
    std::vector<Source> sources_;
};

// The native libraries the program loads, each with its licence asset, in listing order.
struct NativeLibraryLicence {
    const char* package;
    const char* asset;
};
const std::vector<NativeLibraryLicence>& nativeLibraryLicences();

// Adds one lazy source of the four licence texts (PocketFFT, xtl, xtensor, HDF5).
void registerNativeLibraryLicenses(LicenceRegistry& registry);

}  // namespace vardelo
