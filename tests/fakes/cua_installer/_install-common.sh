# Test double of the installer's shared helpers: only shows that it was sourced.
FAKE_COMMON_LOADED=common
