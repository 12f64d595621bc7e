/*
 * Holds the fixed HTML bodies of the privacy policy and the terms of use, each in German and
 * English, and hands out one of the four with its page title through legal_page. The texts are raw
 * string literals with static storage. legal_page copies the chosen title and body into
 * LegalPage's string fields on each call, so no state is shared or changed. Each body starts with
 * its own h1 heading and has no html or head element; site.cpp wraps it into a full document.
 */
#include "site/legal.h"

namespace tovira::backend {

namespace {

// German privacy policy body. The raw string delimiter lets the text hold quotation marks and
// typographic quotes without escaping, but the text must never contain the closing sequence )HTML"
// itself, or the literal would end early. The sections cover stored account data, content and
// settings, statistics given with consent, where data is kept, what members of shared projects
// see, and the user's rights, including export and the seven-day deletion in the settings.
const char* kPrivacyDe = R"HTML(<h1>Datenschutzerklärung</h1>
<p>Diese Erklärung beschreibt, welche Daten Tovira verarbeitet, wozu und welche Rechte du hast.</p>
<h2>Welche Daten wir speichern</h2>
<ul>
<li>Dein Konto: deine E-Mail-Adresse, den Zeitpunkt der Anmeldung und, wenn du sie einrichtest, den Schlüssel der Zwei-Faktor-Anmeldung.</li>
<li>Deine Inhalte: Tasks, Listen, Projekte, Kunden, Meilensteine, Notizen, Zeiteinträge und den Verlauf deiner Änderungen.</li>
<li>Deine Einstellungen: Sprache, Zeitzone, Dock-Seite, Darstellung und Benachrichtigungen.</li>
<li>Mit deiner Zustimmung: anonyme Nutzungsstatistik (welche Funktionen genutzt werden) und technische Fehlerberichte ohne Inhalte.</li>
</ul>
<h2>Wozu</h2>
<p>Wir speichern deine Inhalte, damit du sie auf allen deinen Geräten nutzen und mit Menschen teilen kannst, die du einlädst. Wir verkaufen keine Daten, zeigen keine Werbung und übertragen nie Inhalte deiner Tasks an Dritte. Nutzungsstatistik und Fehlerberichte helfen uns, die App zu verbessern; du kannst sie jederzeit in den Einstellungen abschalten.</p>
<h2>Wo</h2>
<p>Alle Daten werden in der Europäischen Union gespeichert und verschlüsselt übertragen. Auf deinem Gerät liegt eine verschlüsselte Kopie, damit die App auch ohne Verbindung funktioniert.</p>
<h2>Geteilte Projekte</h2>
<p>Mitglieder eines geteilten Projekts sehen die Tasks, Notizen und Meilensteine des Projekts sowie deinen Anzeigenamen, nicht aber deine übrigen Daten.</p>
<h2>Deine Rechte</h2>
<p>Du kannst jederzeit Auskunft über deine Daten verlangen, sie berichtigen lassen und ihrer Verarbeitung widersprechen. In den Einstellungen unter „Daten und Konto“ lädst du alle deine Daten als JSON-Datei herunter und löschst dein Konto: Es wird nach 7 Tagen endgültig gelöscht, bis dahin kannst du die Löschung abbrechen. Geteilte Projekte gehen dann an ein anderes Mitglied; deine Tasks darin bleiben ohne deinen Namen erhalten.</p>
<p>Du hast außerdem das Recht, dich bei einer Datenschutzbehörde zu beschweren.</p>
)HTML";

// English counterpart of kPrivacyDe, with the same sections in the same order. Nothing here checks
// that the two texts match, so a change to one needs the same change in the other.
const char* kPrivacyEn = R"HTML(<h1>Privacy policy</h1>
<p>This policy describes which data Tovira processes, what for, and which rights you have.</p>
<h2>What we store</h2>
<ul>
<li>Your account: your e-mail address, when you signed up and, if you set it up, the key of your two-factor sign-in.</li>
<li>Your content: tasks, lists, projects, clients, milestones, notes, time entries and the history of your changes.</li>
<li>Your settings: language, time zone, dock side, appearance and notifications.</li>
<li>With your consent: anonymous usage statistics (which features are used) and technical error reports without content.</li>
</ul>
<h2>What for</h2>
<p>We store your content so that you can use it on all your devices and share it with people you invite. We never sell data, show no advertising and never pass the contents of your tasks to third parties. Usage statistics and error reports help us improve the app; you can switch them off in the settings at any time.</p>
<h2>Where</h2>
<p>All data is stored in the European Union and transferred encrypted. Your device keeps an encrypted copy so that the app also works without a connection.</p>
<h2>Shared projects</h2>
<p>Members of a shared project see the project's tasks, notes and milestones and your display name, but none of your other data.</p>
<h2>Your rights</h2>
<p>You may ask at any time what data we hold about you, have it corrected and object to its processing. Under "Data and account" in the settings you download all your data as a JSON file and delete your account: it is deleted for good after 7 days, and until then you can cancel the deletion. Shared projects then pass to another member; your tasks in them remain without your name.</p>
<p>You also have the right to lodge a complaint with a data protection authority.</p>
)HTML";

// German terms of use: the service, ownership of content, fair use with possible account
// suspension, availability and changes, and ending the use through account deletion. The seven-day
// figure repeats the one in both privacy texts, so all four texts must stay in agreement.
const char* kTermsDe = R"HTML(<h1>Nutzungsbedingungen</h1>
<h2>Der Dienst</h2>
<p>Tovira ist eine Aufgabenverwaltung für den Desktop mit Synchronisation zwischen deinen Geräten und geteilten Projekten. Für die Nutzung brauchst du ein Konto, das an deine E-Mail-Adresse gebunden ist.</p>
<h2>Deine Inhalte</h2>
<p>Deine Inhalte gehören dir. Du bist für die Inhalte verantwortlich, die du anlegst und mit anderen teilst, und stellst sicher, dass du sie teilen darfst. Du kannst sie jederzeit exportieren.</p>
<h2>Faire Nutzung</h2>
<p>Bitte nutze den Dienst nicht missbräuchlich: keine rechtswidrigen Inhalte, keine Belästigung anderer Mitglieder, keine Versuche, fremde Konten oder die Infrastruktur anzugreifen oder automatisiert zu überlasten. Bei schweren Verstößen können wir ein Konto sperren.</p>
<h2>Verfügbarkeit und Änderungen</h2>
<p>Wir bemühen uns um einen zuverlässigen Betrieb, können aber keine ununterbrochene Verfügbarkeit zusagen. Die App funktioniert auch ohne Verbindung und gleicht Änderungen später ab. Wesentliche Änderungen dieser Bedingungen kündigen wir rechtzeitig in der App an.</p>
<h2>Kündigung</h2>
<p>Du kannst dein Konto jederzeit in den Einstellungen unter „Daten und Konto“ löschen; es wird nach 7 Tagen endgültig gelöscht.</p>
)HTML";

// English terms of use, mirroring kTermsDe section by section. These bodies are inserted into the
// page without escaping, so any markup written here is rendered as HTML.
const char* kTermsEn = R"HTML(<h1>Terms of use</h1>
<h2>The service</h2>
<p>Tovira is a desktop task manager with synchronisation between your devices and shared projects. Using it requires an account tied to your e-mail address.</p>
<h2>Your content</h2>
<p>Your content belongs to you. You are responsible for the content you create and share with others and make sure you may share it. You can export it at any time.</p>
<h2>Fair use</h2>
<p>Please do not misuse the service: no unlawful content, no harassment of other members, no attempts to attack other accounts or the infrastructure or to overload it automatically. In case of serious violations we may suspend an account.</p>
<h2>Availability and changes</h2>
<p>We strive for reliable operation but cannot promise uninterrupted availability. The app also works without a connection and synchronises changes later. We announce material changes of these terms in the app in good time.</p>
<h2>Ending the use</h2>
<p>You can delete your account at any time under "Data and account" in the settings; it is deleted for good after 7 days.</p>
)HTML";

}  // namespace

// Picks one of four pages from two flags: privacy chooses between the policy and the terms, and
// english chooses the language. For example english=true with privacy=false gives the title "Terms
// of use" with kTermsEn. The title is plain text; site.cpp passes it through html_escape, while
// the body is used as it stands.
LegalPage legal_page(bool english, bool privacy) {
  // The German titles hold umlauts as UTF-8 bytes, and the page that wraps them declares charset
  // utf-8 so they display as intended.
  if (privacy) return english ? LegalPage{"Privacy policy", kPrivacyEn} : LegalPage{"Datenschutzerklärung", kPrivacyDe};
  // Reached only when privacy is false, so the result is always one of the two terms pages.
  return english ? LegalPage{"Terms of use", kTermsEn} : LegalPage{"Nutzungsbedingungen", kTermsDe};
}

}  // namespace tovira::backend
