# Debian 12's nlohmann-json3-dev is 3.11.
set(PACKAGE_VERSION 3.11.2)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
