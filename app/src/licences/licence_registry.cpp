/*
 * Gathers licence texts on demand. A source is a stored function that runs when entries() is
 * called and runs again on the next call, since no result is cached. The native libraries' texts
 * join as one such source, which reads them from Qt's resource system.
 */
#include "licences/licence_registry.h"

#include <QFile>
#include <stdexcept>

namespace vardelo {

void LicenceRegistry::addSource(Source source) {
    sources_.push_back(std::move(source));
}

std::vector<LicenceEntry> LicenceRegistry::entries() const {
    std::vector<LicenceEntry> all;
    for (const auto& source : sources_) {
        auto part = source();
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const std::vector<NativeLibraryLicence>& nativeLibraryLicences() {
    static const std::vector<NativeLibraryLicence> list = {
        {"PocketFFT", "assets/licenses/pocketfft_license.txt"},
        {"xtl", "assets/licenses/xtl_license.txt"},
        {"xtensor", "assets/licenses/xtensor_license.txt"},
        {"HDF5", "assets/licenses/hdf5_license.txt"},
    };
    return list;
}

void registerNativeLibraryLicenses(LicenceRegistry& registry) {
    registry.addSource([] {
        std::vector<LicenceEntry> entries;
        for (const auto& licence : nativeLibraryLicences()) {
            // The ":/" prefix makes this a Qt resource path, so the file must be registered as
            // ":/assets/licenses/xtl_license.txt", for example. One that fails to open throws out
            // of entries(), and the caller gets no list rather than a shorter one.
            QFile file(QStringLiteral(":/") + QLatin1String(licence.asset));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(std::string("missing licence asset ") + licence.asset);
            entries.push_back(
                {{QString::fromLatin1(licence.package)}, QString::fromUtf8(file.readAll())});
        }
        return entries;
    });
}

}  // namespace vardelo
