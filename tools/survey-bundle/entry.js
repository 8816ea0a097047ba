// The bundle's entry: survey-core with its translations, and the global the engine calls.
var Survey = require("survey-core");
require("survey-core/survey.i18n");
var createRuntime = require("./runtime.js");
globalThis.NativeSurvey = createRuntime(Survey);
