/*
 * Builds the help text from fixed switch lines plus one line for each row of kUpdaterExitCodes,
 * and copies it line by line into the log for silent runs.
 */
#include "app/HelpText.h"

#include <sstream>

#include "payload/UpdatePlan.h"

std::string HelpText() {
  std::string text =
      "QuentaUpdate.exe [/S] [/LOG=Pfad] [/WAIT=Sekunden] [/CADREPLACE]\n"
      "\n"
      "/S\tstill: kein Fenster, keine Frage; jede Frage bekommt ihre dokumentierte Antwort\n"
      "\t(auch /s, -S, /quiet, /qn)\n"
      "/LOG=Pfad\tdas Protokoll (.log oder .txt); sonst %TEMP%\\QuentaUpdate.log,\n"
      "\tmit Administratorrechten %WINDIR%\\Logs\\QuentaUpdate\\QuentaUpdate.log\n"
      "/WAIT=Sekunden\twie lange ein stiller Lauf auf Kalmtor und Ostrel wartet (Vorgabe 600, höchstens 86400)\n"
      "/CADREPLACE\tein stiller Lauf ersetzt ein installiertes Vireplan auch ohne höhere Version\n"
      "CHECKADMIN\tdie Prüfung der Administratorrechte (läuft immer)\n"
      "/? oder /HELP\tdiese Übersicht; mit /S nur ins Protokoll; es wird nichts geändert\n"
      "Ein unbekannter Schalter startet kein Update (Exit-Code 1639).\n"
      "\n"
      "Exit-Codes:";
  // Each exit-code row becomes its code, a tab and its help text, so the list follows the table.
  for (const UpdaterExitCode& row : kUpdaterExitCodes) text += "\n" + std::to_string(row.code) + "\t" + row.help;
  return text;
}

void LogHelpText(RunLog& log) {
  std::istringstream lines(HelpText());
  for (std::string line; std::getline(lines, line);) {
    // Tabs become blanks and empty lines are skipped, so the log gets no bare "Hilfe:" lines.
    for (char& c : line)
      if (c == '\t') c = ' ';
    if (!line.empty()) log.Write("Hilfe: " + line);
  }
}
