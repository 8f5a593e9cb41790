#pragma once

namespace vardelo {

class ApiClient;

// Sets the page views of "Your account" and "Schema Management" in the page table; their
// pages use the session given (none: the application's).
void registerAccountAndSchemaPages(ApiClient* session = nullptr);

}  // namespace vardelo
