#pragma once

namespace registration {

// pool-add: sets aside a range of sequence numbers for a class, as 设置顺序号 does.
void registerRegistrationVerbs();

} // namespace registration
