#!/bin/sh
# Installs the peers of the logging-toolkit benchmark (log4cxx and spdlog
# from Debian). Only the benchmark needs them; the build skips it without.
set -e
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends liblog4cxx-dev libspdlog-dev pkg-config
