/** Language names in picker order: "english" first, the rest alphabetical. */
export const LANGUAGES: readonly string[] = Object.freeze([
  'english', 'afrikaans', 'albanian', 'amharic', 'arabic', 'armenian', 'assamese', 'azerbaijani',
  'bashkir', 'basque', 'belarusian', 'bengali', 'bosnian', 'breton', 'bulgarian', 'burmese',
  'cantonese', 'catalan', 'croatian', 'czech', 'danish', 'dutch', 'estonian', 'faroese', 'finnish',
  'french', 'galician', 'georgian', 'german', 'greek', 'gujarati', 'hausa', 'hawaiian', 'hebrew',
  'hindi', 'hungarian', 'icelandic', 'indonesian', 'italian', 'japanese', 'javanese', 'kannada',
  'kazakh', 'khmer', 'korean', 'lao', 'latin', 'latvian', 'lingala', 'lithuanian', 'luxembourgish',
  'macedonian', 'malagasy', 'malay', 'malayalam', 'maltese', 'mandarin', 'maori', 'marathi',
  'mongolian', 'nepali', 'norwegian', 'occitan', 'pashto', 'persian', 'polish', 'portuguese',
  'punjabi', 'romanian', 'russian', 'sanskrit', 'serbian', 'shona', 'sindhi', 'sinhala', 'slovak',
  'slovenian', 'somali', 'spanish', 'sundanese', 'swahili', 'swedish', 'tagalog', 'tajik', 'tamil',
  'tatar', 'telugu', 'thai', 'tibetan', 'turkish', 'turkmen', 'ukrainian', 'urdu', 'uzbek',
  'vietnamese', 'welsh', 'yiddish', 'yoruba',
]);

const CODES: Record<string, string> = {
  english: 'en', afrikaans: 'af', arabic: 'ar', armenian: 'hy', assamese: 'as', belarusian: 'be',
  bengali: 'bn', bosnian: 'bs', bulgarian: 'bg', cantonese: 'zh-HK', catalan: 'ca', croatian: 'hr',
  czech: 'cs', danish: 'da', dutch: 'nl', estonian: 'et', finnish: 'fi', french: 'fr',
  georgian: 'ka', german: 'de', greek: 'el', gujarati: 'gu', hebrew: 'he', hindi: 'hi',
  hungarian: 'hu', indonesian: 'id', italian: 'it', japanese: 'ja', kannada: 'kn', kazakh: 'kk',
  korean: 'ko', latvian: 'lv', lithuanian: 'lt', macedonian: 'mk', malay: 'ms', mandarin: 'zh',
  marathi: 'mr', mongolian: 'mn', nepali: 'ne', norwegian: 'no', pashto: 'ps', persian: 'fa',
  polish: 'pl', portuguese: 'pt', punjabi: 'pa', romanian: 'ro', russian: 'ru', serbian: 'sr',
  slovak: 'sk', slovenian: 'sl', spanish: 'es', swedish: 'sv', tagalog: 'tl', tamil: 'ta',
  telugu: 'te', thai: 'th', turkish: 'tr', ukrainian: 'uk', urdu: 'ur', vietnamese: 'vi',
};

/** Every name of LANGUAGES, in the same order, with its streaming code or null. */
export const STREAMING_LANGUAGE_CODES: Readonly<Record<string, string | null>> = Object.freeze(
  Object.fromEntries(LANGUAGES.map((name) => [name, CODES[name] ?? null])),
);

export function languageDisplayName(name: string): string {
  return name
    .split('_')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(' ');
}

/** The streaming service's code for a name; "multi" (its multi-language mode) when there is none. */
export function streamingLanguageCode(name: string): string {
  if (!Object.hasOwn(STREAMING_LANGUAGE_CODES, name)) return 'multi';
  return STREAMING_LANGUAGE_CODES[name] ?? 'multi';
}
