# Libraries found once for every component (scripts/install-deps installs them).
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(benchmark QUIET)
find_package(ICU REQUIRED COMPONENTS uc)
