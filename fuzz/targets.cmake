# The fuzz targets, each fuzz/<name>.cpp with its seeds in fuzz/corpus/<name>/: the fuzz
# build, `make fuzz` and the seed replay of the tests all take the list from here.
set(FUZZ_TARGETS settings link events mcp page_args assets screenshot png)
