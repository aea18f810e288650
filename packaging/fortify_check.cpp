// Built with the flags of the program as shipped: fails to build when they lose fortifying,
// which the binary cannot show (it links no checking variant of a library call: see
// debian/namelst.lintian-overrides).
#include <cstring>

#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 2
#error "the release build has lost -D_FORTIFY_SOURCE=2"
#endif
