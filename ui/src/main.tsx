import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { hostBridge, listenForDevDeepLinks } from './shell/hostBridge';
import { windowLabel } from './shell/windowLabel';
import { storedLanguage } from './shell/storedLanguage';
import { applyTheme, storedTheme } from './shell/theme';
import { TextCatalogue, normaliseLanguage } from './texts/catalogue';
import { TextProvider } from './texts/TextProvider';
import { withDevSpeech } from './views/voice/devSpeech';
import { windowCrashReporter } from './diagnostics/windowReporter';
import './styles/app.css';

// Start-up order: language (the panel's last one, else the system's), window
// identity, theme, consent, then render.
const catalogue = new TextCatalogue(storedLanguage() ?? normaliseLanguage(navigator.language));
const root = document.documentElement;
root.lang = catalogue.language;
catalogue.subscribe(() => {
  root.lang = catalogue.language;
});
const label = windowLabel();
root.dataset.window = label;
applyTheme(storedTheme());
const hostOrBrowser = hostBridge();
// Development pages may script dictation (views/voice/devSpeech.ts).
const bridge =
  !hostOrBrowser.inHost && import.meta.env.DEV && new URLSearchParams(location.search).get('speech') === 'dev'
    ? withDevSpeech(hostOrBrowser)
    : hostOrBrowser;
// The crash reporter follows the consent the host keeps (a failure counts as none).
void bridge.diagnosticsConsent().catch(() => false).then((consent) => windowCrashReporter().setConsent(consent === true));
if (!bridge.inHost && import.meta.env.DEV) listenForDevDeepLinks(bridge);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <TextProvider catalogue={catalogue}>
      <App window={label} bridge={bridge} />
    </TextProvider>
  </StrictMode>,
);
