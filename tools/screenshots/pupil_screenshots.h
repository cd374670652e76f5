// Screenshots of the client's windows on a small made-up school, for the documentation. Runs
// the real windows (offscreen or on a display) against a temporary database and temporary
// settings, and leaves the user's own settings alone.
#pragma once

#include <QString>

namespace pupil {

// Writes "pupil-list.png", "pupil-test.png" and "pupil-result.png" into outDir. Returns false
// with the reason in error when something could not be made. REQUIRES: a QApplication.
bool savePupilScreenshots(const QString& outDir, QString* error);

}  // namespace pupil
