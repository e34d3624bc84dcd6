# Test double of the installer's release download: only shows that it was sourced.
FAKE_RUST_LOADED=rust
