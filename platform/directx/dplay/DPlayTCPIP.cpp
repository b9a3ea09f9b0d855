// The TCP/IP provider (to be written).
#include "platform/directx/dplay/DPlayProvider.h"

namespace qk_dplay {
HRESULT MakeTCPIPProvider(const TAddress&, std::unique_ptr<TProvider>&) { return DPERR_UNAVAILABLE; }
}  // namespace qk_dplay
