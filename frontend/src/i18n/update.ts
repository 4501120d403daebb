import { dictionary } from './dictionary';

export const updateTexts = dictionary(
  {
    available: 'New official launcher version available',
    installed: 'Installed',
    download: 'Download new version',
    check: 'Check for updates',
    checking: 'Checking for updates …',
    current: 'No newer official version is available.',
    missing: 'No official release is available yet.',
    error: 'Could not check for updates. Please try again later.',
    hint: 'The download opens in your browser. Close the launcher before replacing its EXE.',
  },
  {
    available: 'Neue offizielle Launcher-Version verfügbar',
    installed: 'Installiert',
    download: 'Neue Version herunterladen',
    check: 'Nach Updates suchen',
    checking: 'Suche nach Updates …',
    current: 'Keine neuere offizielle Version verfügbar.',
    missing: 'Noch kein offizielles Release verfügbar.',
    error: 'Updates konnten nicht geprüft werden. Bitte später erneut versuchen.',
    hint: 'Der Download öffnet sich im Browser. Zum Ersetzen der EXE den Launcher schließen.',
  },
  {
    available: 'Доступна новая официальная версия лаунчера',
    installed: 'Установлена',
    download: 'Скачать новую версию',
    check: 'Проверить обновления',
    checking: 'Проверка обновлений …',
    current: 'Более новой официальной версии нет.',
    missing: 'Официальный релиз пока недоступен.',
    error: 'Не удалось проверить обновления. Повторите попытку позже.',
    hint: 'Загрузка откроется в браузере. Перед заменой EXE закройте лаунчер.',
  },
);
