#!/bin/bash
# The main job. For now it sets up and builds both programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo "Built: $root/build/service/Service.exe and $root/build/settings/Configurator.exe"
