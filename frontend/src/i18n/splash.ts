import { dictionary } from './dictionary';

const en = {
  title: 'Your journey begins',
  preparing: 'Preparing your connection',
  discovery: 'Discover server',
  files: 'Verify and download files',
  activation: 'Activate server files',
  start: 'Start game',
  current: 'Current file',
  verified: 'files verified',
  waiting: 'Reading server information …',
  close: 'Back to launcher',
  failed: 'Connection interrupted',
  hint: 'Required files are downloaded and verified automatically. Your original files remain backed up.',
};

export const splashTexts = dictionary(
  en,
  {
    title: 'Deine Reise beginnt',
    preparing: 'Verbindung wird vorbereitet',
    discovery: 'Server ermitteln',
    files: 'Dateien prüfen und laden',
    activation: 'Serverdateien aktivieren',
    start: 'Spiel starten',
    current: 'Aktuelle Datei',
    verified: 'Dateien geprüft',
    waiting: 'Serverdaten werden abgerufen …',
    close: 'Zum Launcher',
    failed: 'Verbindung unterbrochen',
    hint: 'Benötigte Dateien werden automatisch geladen und geprüft. Deine Originaldateien bleiben gesichert.',
  },
  {
    title: 'Твоё путешествие начинается',
    preparing: 'Подготовка подключения',
    discovery: 'Поиск сервера',
    files: 'Проверка и загрузка файлов',
    activation: 'Активация файлов сервера',
    start: 'Запуск игры',
    current: 'Текущий файл',
    verified: 'файлов проверено',
    waiting: 'Получение данных сервера …',
    close: 'Вернуться в лаунчер',
    failed: 'Подключение прервано',
    hint: 'Необходимые файлы загружаются и проверяются автоматически. Исходные файлы сохраняются в резервной копии.',
  },
);
