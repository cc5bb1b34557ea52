#pragma once
// Runs an event handler so that no exception crosses a Qt frame: an EAbort is swallowed,
// any other error is shown through the dialog service.
#include <functional>

void Guarded(const std::function<void()> &handler);
// Shows the error that is being handled (call inside a catch block).
void HandleCurrentException();
