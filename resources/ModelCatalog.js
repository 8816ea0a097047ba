// The models the backend offers and the rules that decide which of them a tenant's users see.
// Answers are plain objects: the application reads "identifier", "titel"/"label", "bedrijf" and
// "profile" ("maxInputTokens", "imageInputs", "legacyIdentifiers", "reasoning").
var AIModels = (function () {
    var effort = ["low", "medium", "high"];
    var entries = [
        {kind: "llm", identifier: "gpt-4.1", titel: "GPT-4.1", bedrijf: "OpenAI",
         profile: {maxInputTokens: 1047576, imageInputs: true, legacyIdentifiers: ["gpt-4o"], reasoning: []}},
        {kind: "llm", identifier: "gpt-4.1-mini", titel: "GPT-4.1 mini", bedrijf: "OpenAI",
         profile: {maxInputTokens: 1047576, imageInputs: true, legacyIdentifiers: ["gpt-4o-mini"], reasoning: []}},
        {kind: "llm", identifier: "o3", titel: "OpenAI o3", bedrijf: "OpenAI",
         profile: {maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: effort}},
        {kind: "llm", identifier: "claude-sonnet-4", titel: "Claude Sonnet 4", bedrijf: "Anthropic",
         profile: {maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: ["claude-3-7-sonnet"], reasoning: effort}},
        {kind: "llm", identifier: "claude-3-5-haiku", titel: "Claude Haiku 3.5", bedrijf: "Anthropic",
         profile: {maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "claude-opus-4", titel: "Claude Opus 4", bedrijf: "Anthropic",
         profile: {maxInputTokens: 200000, imageInputs: true, legacyIdentifiers: [], reasoning: effort}},
        {kind: "llm", identifier: "gemini-2.5-pro", titel: "Gemini 2.5 Pro", bedrijf: "Google",
         profile: {maxInputTokens: 1048576, imageInputs: true, legacyIdentifiers: [], reasoning: ["low", "high"]}},
        {kind: "llm", identifier: "gemini-2.5-flash", titel: "Gemini 2.5 Flash", bedrijf: "Google",
         profile: {maxInputTokens: 1048576, imageInputs: true, legacyIdentifiers: ["gemini-2.0-flash"], reasoning: []}},
        {kind: "llm", identifier: "mistral-large-latest", titel: "Mistral Large", bedrijf: "Mistral",
         profile: {maxInputTokens: 128000, imageInputs: false, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "mistral-medium-latest", titel: "Mistral Medium", bedrijf: "Mistral",
         profile: {maxInputTokens: 128000, imageInputs: true, legacyIdentifiers: [], reasoning: []}},
        {kind: "llm", identifier: "mistral-small-latest", titel: "Mistral Small", bedrijf: "Mistral",
         profile: {maxInputTokens: 128000, imageInputs: false, legacyIdentifiers: [], reasoning: []}},
        {kind: "ttim", identifier: "gpt-image-1", titel: "GPT Image", bedrijf: "OpenAI", profile: {}},
        {kind: "ttim", identifier: "imagen-4", titel: "Imagen 4", bedrijf: "Google", profile: {}},
        {kind: "ttsm", identifier: "gpt-4o-mini-tts", titel: "GPT-4o mini TTS", bedrijf: "OpenAI", profile: {}}
    ];

    function copy(entry) {
        var result = {};
        for (var key in entry) if (key !== "kind") result[key] = entry[key];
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
