// Language names in picker order ("english" first, the rest alphabetical), each followed by ":"
// and the streaming service's code where it has one.
const TABLE: readonly string[][] = (
  'english:en afrikaans:af albanian amharic arabic:ar armenian:hy assamese:as azerbaijani ' +
  'bashkir basque belarusian:be bengali:bn bosnian:bs breton bulgarian:bg burmese ' +
  'cantonese:zh-HK catalan:ca croatian:hr czech:cs danish:da dutch:nl estonian:et faroese ' +
  'finnish:fi french:fr galician georgian:ka german:de greek:el gujarati:gu hausa hawaiian ' +
  'hebrew:he hindi:hi hungarian:hu icelandic indonesian:id italian:it japanese:ja javanese ' +
  'kannada:kn kazakh:kk khmer korean:ko lao latin latvian:lv lingala lithuanian:lt ' +
  'luxembourgish macedonian:mk malagasy malay:ms malayalam maltese mandarin:zh maori marathi:mr ' +
  'mongolian:mn nepali:ne norwegian:no occitan pashto:ps persian:fa polish:pl portuguese:pt ' +
  'punjabi:pa romanian:ro russian:ru sanskrit serbian:sr shona sindhi sinhala slovak:sk ' +
  'slovenian:sl somali spanish:es sundanese swahili swedish:sv tagalog:tl tajik tamil:ta tatar ' +
  'telugu:te thai:th tibetan turkish:tr turkmen ukrainian:uk urdu:ur uzbek vietnamese:vi welsh ' +
  'yiddish yoruba'
)
  .split(' ')
  .map((entry) => entry.split(':'));

export const LANGUAGES: readonly string[] = Object.freeze(TABLE.map(([name]) => name));

/** Every name of LANGUAGES, in the same order, with its streaming code or null. */
export const STREAMING_LANGUAGE_CODES: Readonly<Record<string, string | null>> = Object.freeze(
  Object.fromEntries(TABLE.map(([name, code]) => [name, code ?? null])),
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
