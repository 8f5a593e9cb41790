#pragma once

namespace vardelo {

// Registers with the session (SessionObservers) what the layers above it do when it signs
// out, when its server answers again and when a user's preferences are to be loaded. Once
// per process; later calls do nothing.
void registerSessionObservers();

}  // namespace vardelo
