#pragma once
// The platform's scroll-bar codes, shared by every control that raises scroll events.
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
