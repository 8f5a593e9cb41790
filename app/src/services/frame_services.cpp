/*
 * Holds the one shared FrameServices, built on the first call.
 */
#include "services/frame_services.h"

namespace vardelo {

FrameServices& frameServices() {
    static FrameServices services;
    return services;
}

}  // namespace vardelo
