#pragma once

namespace vardelo {

// Sets the page views of "Your account" and "Schema Management" in the page table.
void registerAccountAndSchemaPages();

}  // namespace vardelo
