// Rapid profiling mode: placeholders until the mode itself is built.
#include "Quillet_Forms.h"

void TfrmQuilletMain::Recording_Rapid_Start(TObject *) {}
void TfrmQuilletMain::StopRapid() {}
bool TfrmQuilletMain::RapidRunning() const { return false; }
