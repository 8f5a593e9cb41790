#pragma once

// What a page of the embedded web view may do. Pages show files and converter output of
// datasets, so they get no file or remote access from local content, no device or
// notification permissions, no unknown schemes without a click and no bridge to us.

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineSettings;

namespace vardelo::platform {

void hardenWebSettings(QWebEngineSettings* settings);
// Once per profile; later calls do nothing.
void hardenWebProfile(QWebEngineProfile* profile);
// The page's own settings, and every permission it asks for refused.
void hardenWebPage(QWebEnginePage* page);

}  // namespace vardelo::platform
