// survey-core on its own, for the engine's differential test: for each {surveyJson, data} of the
// corpus file, the visible questions' names, whether the answers validate, and their values.
"use strict";
const Survey = require("survey-core");
const corpus = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const out = corpus.map(function (entry) {
  const survey = new Survey.SurveyModel(entry.surveyJson);
  survey.data = entry.data;
  const questions = survey.getAllQuestions(true);
  const data = {};
  questions.forEach(function (q) {
    if (survey.data[q.getValueName()] !== undefined) data[q.getValueName()] = survey.data[q.getValueName()];
  });
  return { names: questions.map(function (q) { return q.getValueName(); }), valid: survey.validate(false, false), data: data };
});
process.stdout.write(JSON.stringify(out));
