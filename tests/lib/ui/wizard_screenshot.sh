#!/bin/sh
# Pictures of the sample wizard's runs (wizard1.png ...) in the folder given (default /tmp/wizard-shots).
# Run from the worktree root after ./run test has built the tests.
set -e
out=${1:-/tmp/wizard-shots}
mkdir -p "$out"
TQ_WIZARD_SHOT="$out" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/test/tests/test_ui --gtest_filter='tqWizard.*'
ls "$out"
