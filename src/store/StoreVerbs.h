#pragma once

namespace maintenance {

// Registers the verbs "compact" and "clear" with the command line.
void registerStoreVerbs();

} // namespace maintenance
