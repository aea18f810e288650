// Built with the flags of the program as shipped: fails to build when they lose fortifying,
// which the binary cannot show (every call it makes is proven safe at compile time).
#include <cstring>

#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 2
#error "the release build has lost -D_FORTIFY_SOURCE=2"
#endif
