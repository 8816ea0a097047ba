// The models the backend offers and the rules that decide which of them a tenant's users see.
// Answers are plain objects: the application reads "identifier", "titel"/"label", "bedrijf",
// "profile" ("maxInputTokens", "imageInputs", "legacyIdentifiers", "reasoning", "uiScores",
// "aspectRatios", "aliases"), "translations", "omschrijving" and "externeLink".
var AIModels = (function () {
    var effort = ["low", "medium", "high"];
    // What the model information sheet says of each model, per interface language: the entry's
    // "traits" name these sentences in order.
    var languages = ["nl", "en", "de", "fr", "es", "it", "pt", "da", "no", "sv", "pl", "ro", "ru", "uk", "tr", "ar", "fa", "hi", "ja", "zh"];
    var sentences = {
        flagship: ["Een veelzijdig model voor veeleisend schrijfwerk, analyse en code.", "A versatile model for demanding writing, analysis and code.", "Ein vielseitiges Modell für anspruchsvolles Schreiben, Analysen und Code.", "Un modèle polyvalent pour la rédaction exigeante, l'analyse et le code.", "Un modelo versátil para redacción exigente, análisis y código.", "Un modello versatile per scrittura impegnativa, analisi e codice.", "Um modelo versátil para escrita exigente, análise e código.", "En alsidig model til krævende skrivning, analyse og kode.", "En allsidig modell for krevende skriving, analyse og kode.", "En mångsidig modell för krävande skrivande, analys och kod.", "Wszechstronny model do wymagającego pisania, analiz i kodu.", "Un model versatil pentru redactare solicitantă, analiză și cod.", "Универсальная модель для сложных текстов, анализа и кода.", "Універсальна модель для складних текстів, аналізу та коду.", "Zorlu yazım, analiz ve kod için çok yönlü bir model.", "نموذج متعدد الاستخدامات للكتابة المتقدمة والتحليل والبرمجة.", "مدلی همه‌کاره برای نگارش دشوار، تحلیل و کدنویسی.", "कठिन लेखन, विश्लेषण और कोड के लिए एक बहुमुखी मॉडल।", "高度な文章作成、分析、コードに対応する多用途モデル。", "适用于高要求写作、分析和编程的多用途模型。"],
        fast: ["Een snel en voordelig model voor alledaagse vragen.", "A fast, economical model for everyday questions.", "Ein schnelles, günstiges Modell für alltägliche Fragen.", "Un modèle rapide et économique pour les questions du quotidien.", "Un modelo rápido y económico para preguntas cotidianas.", "Un modello veloce ed economico per le domande di tutti i giorni.", "Um modelo rápido e económico para perguntas do dia a dia.", "En hurtig og billig model til hverdagens spørgsmål.", "En rask og rimelig modell for hverdagslige spørsmål.", "En snabb och prisvärd modell för vardagliga frågor.", "Szybki i ekonomiczny model do codziennych pytań.", "Un model rapid și economic pentru întrebările de zi cu zi.", "Быстрая и экономичная модель для повседневных вопросов.", "Швидка й економна модель для щоденних запитань.", "Günlük sorular için hızlı ve ekonomik bir model.", "نموذج سريع واقتصادي للأسئلة اليومية.", "مدلی سریع و مقرون‌به‌صرفه برای پرسش‌های روزمره.", "रोज़मर्रा के सवालों के लिए एक तेज़ और किफ़ायती मॉडल।", "日常的な質問に向いた高速で経済的なモデル。", "适合日常问题的快速、经济型模型。"],
        reasoning: ["Denkt stap voor stap na voordat het antwoordt; sterk in wiskunde, logica en planning.", "Thinks step by step before answering; strong in mathematics, logic and planning.", "Denkt Schritt für Schritt nach, bevor es antwortet; stark in Mathematik, Logik und Planung.", "Réfléchit étape par étape avant de répondre ; excellent en mathématiques, logique et planification.", "Razona paso a paso antes de responder; destaca en matemáticas, lógica y planificación.", "Ragiona passo dopo passo prima di rispondere; forte in matematica, logica e pianificazione.", "Pensa passo a passo antes de responder; forte em matemática, lógica e planeamento.", "Tænker trin for trin, før den svarer; stærk i matematik, logik og planlægning.", "Tenker steg for steg før den svarer; sterk i matematikk, logikk og planlegging.", "Tänker steg för steg innan den svarar; stark inom matematik, logik och planering.", "Rozumuje krok po kroku przed udzieleniem odpowiedzi; mocny w matematyce, logice i planowaniu.", "Gândește pas cu pas înainte de a răspunde; puternic la matematică, logică și planificare.", "Рассуждает шаг за шагом перед ответом; силён в математике, логике и планировании.", "Міркує крок за кроком перед відповіддю; сильна в математиці, логіці та плануванні.", "Yanıt vermeden önce adım adım düşünür; matematik, mantık ve planlamada güçlüdür.", "يفكر خطوة بخطوة قبل الإجابة؛ قوي في الرياضيات والمنطق والتخطيط.", "پیش از پاسخ گام‌به‌گام فکر می‌کند؛ در ریاضیات، منطق و برنامه‌ریزی قوی است.", "उत्तर देने से पहले चरण-दर-चरण सोचता है; गणित, तर्क और योजना में मज़बूत।", "回答する前に段階的に考えます。数学、論理、計画立案に強いモデルです。", "回答前逐步思考；擅长数学、逻辑和规划。"],
        longContext: ["Leest zeer lange documenten in één keer.", "Reads very long documents in one go.", "Liest sehr lange Dokumente in einem Durchgang.", "Lit des documents très longs en une seule fois.", "Lee documentos muy largos de una sola vez.", "Legge documenti molto lunghi in una sola volta.", "Lê documentos muito longos de uma só vez.", "Læser meget lange dokumenter på én gang.", "Leser svært lange dokumenter på én gang.", "Läser mycket långa dokument på en gång.", "Czyta bardzo długie dokumenty za jednym razem.", "Citește documente foarte lungi dintr-o dată.", "Читает очень длинные документы за один раз.", "Читає дуже довгі документи за один раз.", "Çok uzun belgeleri tek seferde okur.", "يقرأ المستندات الطويلة جدًا دفعة واحدة.", "اسناد بسیار طولانی را یک‌جا می‌خواند.", "बहुत लंबे दस्तावेज़ एक बार में पढ़ता है।", "非常に長い文書も一度に読み込めます。", "可一次读取很长的文档。"],
        image: ["Maakt afbeeldingen op basis van een tekstbeschrijving.", "Creates images from a text description.", "Erstellt Bilder aus einer Textbeschreibung.", "Crée des images à partir d'une description textuelle.", "Crea imágenes a partir de una descripción de texto.", "Crea immagini a partire da una descrizione testuale.", "Cria imagens a partir de uma descrição em texto.", "Skaber billeder ud fra en tekstbeskrivelse.", "Lager bilder ut fra en tekstbeskrivelse.", "Skapar bilder utifrån en textbeskrivning.", "Tworzy obrazy na podstawie opisu tekstowego.", "Creează imagini pornind de la o descriere text.", "Создаёт изображения по текстовому описанию.", "Створює зображення за текстовим описом.", "Metin açıklamasından görseller oluşturur.", "ينشئ صورًا من وصف نصي.", "از روی توضیح متنی تصویر می‌سازد.", "पाठ विवरण से चित्र बनाता है।", "テキストの説明から画像を生成します。", "根据文字描述生成图像。"],
        speech: ["Leest tekst voor met een natuurlijke stem.", "Reads text aloud in a natural voice.", "Liest Text mit natürlicher Stimme vor.", "Lit le texte à voix haute avec une voix naturelle.", "Lee el texto en voz alta con una voz natural.", "Legge il testo ad alta voce con una voce naturale.", "Lê o texto em voz alta com uma voz natural.", "Læser tekst højt med en naturlig stemme.", "Leser tekst høyt med en naturlig stemme.", "Läser upp text med en naturlig röst.", "Czyta tekst na głos naturalnym głosem.", "Citește textul cu voce tare, cu o voce naturală.", "Читает текст вслух естественным голосом.", "Читає текст уголос природним голосом.", "Metni doğal bir sesle yüksek sesle okur.", "يقرأ النص بصوت طبيعي.", "متن را با صدایی طبیعی بلند می‌خواند.", "पाठ को स्वाभाविक आवाज़ में पढ़कर सुनाता है।", "自然な声でテキストを読み上げます。", "以自然的声音朗读文本。"]
    };
    var entries = [
        {kind: "llm", identifier: "gpt-4.1", titel: "GPT-4.1", traits: ["flagship", "longContext"], externeLink: "https://platform.openai.com/docs/models/gpt-4.1", bedrijf: "OpenAI",
         profile: {uiScores: {snelheid: 3.5, intelligentie: 4, kosten: 3}, aliases: ["gpt-4.1-2025-04-14"], maxInputTokens: 1047576, imageInputs: true, legacyIdentifiers: ["gpt-4o"], reasoning: []}},
        {kind: "llm", identifier: "gpt-4.1-mini", titel: "GPT-4.1 mini", traits: ["fast", "longContext"], externeLink: "https://platform.openai.com/docs/models/gpt-4.1-mini", bedrijf: "OpenAI",
         profile: {uiScores: {snelheid: 4.5, intelligentie: 3, kosten: 1.5}, aliases: ["gpt-4.1-mini-2025-04-14"], maxInputTokens: 1047576, imageInputs: true, legacyIdentifiers: ["gpt-4o-mini"], reasoning: []}},
        {kind: "llm", identifier: "o3", titel: "OpenAI o3", traits: ["reasoning"], externeLink: "https://platform.openai.com/docs/models/o3", bedrijf: "OpenAI",
         profile: {uiScores: {snelheid: 2, intelligentie: 5, kosten: 4}, aliases: ["o3-2025-04-16"], maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: effort}},
        {kind: "llm", identifier: "claude-sonnet-4", titel: "Claude Sonnet 4", traits: ["flagship"], externeLink: "https://docs.anthropic.com/en/docs/about-claude/models/overview", bedrijf: "Anthropic",
         profile: {uiScores: {snelheid: 3.5, intelligentie: 4.5, kosten: 3.5}, aliases: ["claude-sonnet-4-20250514", "claude-sonnet-4-0"], maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: ["claude-3-7-sonnet"], reasoning: effort}},
        {kind: "llm", identifier: "claude-3-5-haiku", titel: "Claude Haiku 3.5", traits: ["fast"], externeLink: "https://docs.anthropic.com/en/docs/about-claude/models/overview", bedrijf: "Anthropic",
         profile: {uiScores: {snelheid: 4.5, intelligentie: 3, kosten: 1.5}, aliases: ["claude-3-5-haiku-20241022", "claude-3-5-haiku-latest"], maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "claude-opus-4", titel: "Claude Opus 4", traits: ["reasoning"], externeLink: "https://docs.anthropic.com/en/docs/about-claude/models/overview", bedrijf: "Anthropic",
         profile: {uiScores: {snelheid: 2, intelligentie: 5, kosten: 5}, aliases: ["claude-opus-4-20250514", "claude-opus-4-0"], maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: effort}},
        {kind: "llm", identifier: "gemini-2.5-pro", titel: "Gemini 2.5 Pro", traits: ["reasoning", "longContext"], externeLink: "https://ai.google.dev/gemini-api/docs/models", bedrijf: "Google",
         profile: {uiScores: {snelheid: 3, intelligentie: 4.5, kosten: 3.5}, aliases: ["models/gemini-2.5-pro"], maxInputTokens: 1048576, imageInputs: true, legacyIdentifiers: [], reasoning: ["low", "high"]}},
        {kind: "llm", identifier: "gemini-2.5-flash", titel: "Gemini 2.5 Flash", traits: ["fast", "longContext"], externeLink: "https://ai.google.dev/gemini-api/docs/models", bedrijf: "Google",
         profile: {uiScores: {snelheid: 5, intelligentie: 3.5, kosten: 1}, aliases: ["models/gemini-2.5-flash"], maxInputTokens: 1048576, imageInputs: true, legacyIdentifiers: ["gemini-2.0-flash"], reasoning: []}},
        {kind: "llm", identifier: "mistral-large-latest", titel: "Mistral Large", traits: ["flagship"], externeLink: "https://docs.mistral.ai/getting-started/models/", bedrijf: "Mistral",
         profile: {uiScores: {snelheid: 3, intelligentie: 4, kosten: 3}, aliases: ["mistral-large-2411"], maxInputTokens: 128000, imageInputs: false, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "mistral-medium-latest", titel: "Mistral Medium", traits: ["flagship"], externeLink: "https://docs.mistral.ai/getting-started/models/", bedrijf: "Mistral",
         profile: {uiScores: {snelheid: 3.5, intelligentie: 3.5, kosten: 2}, aliases: ["mistral-medium-2505"], maxInputTokens: 128000, imageInputs: true, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "mistral-small-latest", titel: "Mistral Small", traits: ["fast"], externeLink: "https://docs.mistral.ai/getting-started/models/", bedrijf: "Mistral",
         profile: {uiScores: {snelheid: 4.5, intelligentie: 2.5, kosten: 1}, aliases: ["mistral-small-2503"], maxInputTokens: 128000, imageInputs: false, legacyIdentifiers: [], reasoning: []}},
        {kind: "ttim", identifier: "gpt-image-1", titel: "GPT Image", traits: ["image"], externeLink: "https://platform.openai.com/docs/models/gpt-image-1", bedrijf: "OpenAI", profile: {uiScores: {snelheid: 2, intelligentie: 4.5, kosten: 4}, aliases: ["gpt-image"], aspectRatios: ["1:1", "3:2", "2:3"]}},
        {kind: "ttim", identifier: "imagen-4", titel: "Imagen 4", traits: ["image"], externeLink: "https://ai.google.dev/gemini-api/docs/imagen", bedrijf: "Google", profile: {uiScores: {snelheid: 3, intelligentie: 4, kosten: 3}, aliases: ["imagen-4.0-generate-001"], aspectRatios: ["1:1", "3:4", "4:3", "9:16", "16:9"]}},
        {kind: "ttsm", identifier: "gpt-4o-mini-tts", titel: "GPT-4o mini TTS", traits: ["speech"], externeLink: "https://platform.openai.com/docs/models/gpt-4o-mini-tts", bedrijf: "OpenAI", profile: {uiScores: {snelheid: 4.5, intelligentie: 3, kosten: 1.5}, aliases: ["gpt-4o-mini-tts-2025-03-20"]}}
    ];

    // The entry as the application reads it: its sentences joined per language under
    // "translations", the Dutch ones also as "omschrijving".
    function copy(entry) {
        var result = {};
        for (var key in entry) if (key !== "kind" && key !== "traits") result[key] = entry[key];
        var translations = {};
        languages.forEach(function (language, index) {
            translations[language] = {omschrijving: (entry.traits || []).map(function (trait) {
                return sentences[trait][index];
            }).join(language === "ja" || language === "zh" ? "" : " ")};
        });
        result.translations = translations;
        result.omschrijving = translations.nl.omschrijving;
        return result;
    }

    // The tenant's "aiModelConfig" may hold, per kind, "enabled" (the only identifiers offered) and
    // "disabled" (identifiers left out). Claims with "previewModels" false hide the top tier.
    function configured(config, kind, claims) {
        var rules = (config && typeof config === "object" && config[kind]) || {};
        var enabled = Array.isArray(rules.enabled) ? rules.enabled : null;
        var disabled = Array.isArray(rules.disabled) ? rules.disabled : [];
        var withoutTop = claims && claims.previewModels === false;
        return entries.filter(function (entry) {
            if (entry.kind !== kind) return false;
            if (enabled && enabled.indexOf(entry.identifier) < 0) return false;
            if (disabled.indexOf(entry.identifier) >= 0) return false;
            if (withoutTop && entry.identifier === "claude-opus-4") return false;
            return true;
        }).map(copy);
    }

    function reasoningOptions(entry) {
        var profile = entry && entry.profile;
        return profile && Array.isArray(profile.reasoning) ? profile.reasoning.slice() : [];
    }

    return {configured: configured, reasoningOptions: reasoningOptions};
})();
