// The survey runtime behind the typed forms: survey-core is the model (visibility, validation,
// values); this file maps its questions to typed form fields and answers one JSON request with one
// JSON answer. It runs in QJSEngine (bundled to ES5) and, unchanged, under Node for tests.
"use strict";

// Choice values that are not plain text travel through the form as this prefix and their JSON, so
// that a number or Boolean choice comes back as that number or Boolean.
var TYPED = "__native_typed_choice__:";
var CHOICE_TYPES = { dropdown: 1, radiogroup: 1, checkbox: 1, tagbox: 1, imagepicker: 1, ranking: 1 };
// Interface languages whose survey-core locale has another name.
var LOCALES = { zh: "zh-cn", pt: "pt" };

function encodeChoice(value) {
  if (typeof value === "string" && value.indexOf(TYPED) !== 0) return value;
  return TYPED + JSON.stringify(value);
}

function decodeDeep(value) {
  if (typeof value === "string") {
    if (value.indexOf(TYPED) !== 0) return value;
    try { return JSON.parse(value.substring(TYPED.length)); } catch (e) { return value; }
  }
  if (Array.isArray(value)) return value.map(decodeDeep);
  if (value && typeof value === "object") {
    var out = {};
    Object.keys(value).forEach(function (key) { out[key] = decodeDeep(value[key]); });
    return out;
  }
  return value;
}

function isObject(value) { return value !== null && typeof value === "object" && !Array.isArray(value); }
function text(value) { return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value); }
function plainText(html) {
  return text(html).replace(/<br\s*\/?>/gi, "\n").replace(/<\/p>/gi, "\n").replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/g, " ").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"")
    .replace(/&#39;/g, "'").replace(/&amp;/g, "&").trim();
}

function choiceParts(items, field) {
  field.choices = [];
  field.choiceLabels = [];
  field.choiceImages = [];
  (items || []).forEach(function (item) {
    var value = encodeChoice(item.value);
    field.choices.push(value);
    field.choiceLabels.push({ value: value, title: text(item.text) });
    if (item.imageLink) field.choiceImages.push({ value: value, url: text(item.imageLink) });
  });
}

function errorsOf(question) {
  // Unanswered questions keep quiet; "valid" still tells that a required one is missing.
  if (question.isEmpty()) return [];
  return (question.errors || []).map(function (error) { return text(error.getText()); });
}

function fieldOf(question) {
  var type = question.getType();
  var field = {
    name: text(question.getValueName ? question.getValueName() : question.name),
    title: text(question.processedTitle || question.title || question.name),
    type: "text",
    required: !!question.isRequired,
    description: plainText(question.processedDescription || question.description),
    readOnly: !!question.isReadOnly,
    errors: errorsOf(question)
  };
  switch (type) {
    case "text":
      field.inputType = text(question.inputType || "text");
      if (field.inputType === "date") field.type = "date";
      break;
    case "comment": field.type = "comment"; break;
    case "boolean": field.type = "boolean"; break;
    case "dropdown": case "radiogroup":
      field.type = "dropdown";
      choiceParts(question.visibleChoices, field);
      break;
    case "checkbox": case "tagbox":
      field.type = "checkbox";
      field.allowCustomChoices = !!question.allowCustomChoices;
      choiceParts(question.visibleChoices, field);
      break;
    case "imagepicker":
      field.type = "imagechoice";
      field.multiple = !!question.multiSelect;
      choiceParts(question.visibleChoices, field);
      break;
    case "ranking":
      field.type = "ranking";
      choiceParts(question.visibleChoices, field);
      break;
    case "file":
      field.type = "file";
      field.multiple = !!question.allowMultiple;
      field.acceptedTypes = text(question.acceptedTypes);
      break;
    case "signaturepad": field.type = "signature"; break;
    case "html":
      field.type = "information";
      field.title = "";
      field.displayText = plainText(question.processedHtml || question.html);
      break;
    case "expression":
      field.type = "information";
      field.displayText = text(question.displayValue);
      break;
    case "image":
      field.type = "illustration";
      field.imageURL = text(question.imageLink);
      break;
    case "rating":
      if (question.rateValues && question.rateValues.length) {
        field.type = "dropdown";
        choiceParts(question.visibleRateValues, field);
      } else {
        field.type = "slider";
        field.minimum = question.rateMin; field.maximum = question.rateMax; field.step = question.rateStep;
      }
      break;
    case "slider":
      field.type = "slider";
      field.minimum = question.min; field.maximum = question.max; field.step = question.step;
      field.range = question.sliderType === "range";
      break;
    case "paneldynamic":
      field.type = "array";
      field.fields = question.template.questions.map(fieldOf);
      field.rowFields = question.panels.map(function (panel) {
        return panel.questions.filter(function (q) { return q.isVisible; }).map(fieldOf);
      });
      field.minRows = question.minPanelCount;
      field.maxRows = question.maxPanelCount;
      break;
    case "matrixdynamic":
      field.type = "array";
      field.fields = question.visibleColumns.map(function (column) {
        var cell = fieldOf(column.templateQuestion);
        cell.name = text(column.name);
        cell.title = text(column.title || column.name);
        return cell;
      });
      field.minRows = question.minRowCount;
      field.maxRows = question.maxRowCount;
      break;
    case "multipletext":
      field.type = "object";
      field.fields = question.items.map(function (item) {
        return { name: text(item.name), title: text(item.title || item.name), type: "text", inputType: text(item.inputType || "text") };
      });
      break;
    case "matrix":
      field.type = "object";
      field.fields = question.visibleRows.map(function (row) {
        var cell = { name: text(row.value), title: text(row.text), type: "dropdown" };
        choiceParts(question.visibleColumns, cell);
        return cell;
      });
      break;
    default:
      break;
  }
  return field;
}

// The answer as the form holds it: choice values of other kinds than text carry the prefix.
function exportValue(question, value) {
  if (value === undefined) return undefined;
  var type = question.getType();
  if (CHOICE_TYPES[type]) return Array.isArray(value) ? value.map(encodeChoice) : encodeChoice(value);
  if (type === "rating" && question.rateValues && question.rateValues.length) return encodeChoice(value);
  if (type === "matrix" && isObject(value)) {
    var row = {};
    Object.keys(value).forEach(function (key) { row[key] = encodeChoice(value[key]); });
    return row;
  }
  var cells = null;
  if (type === "paneldynamic") cells = question.template.questions;
  if (type === "matrixdynamic") cells = question.visibleColumns.map(function (c) { return c.templateQuestion; });
  if (cells && Array.isArray(value)) {
    return value.map(function (entry) {
      if (!isObject(entry)) return entry;
      var out = {};
      Object.keys(entry).forEach(function (key) {
        var cell = null;
        cells.forEach(function (q) { if (q && q.name === key) cell = q; });
        out[key] = cell ? exportValue(cell, entry[key]) : entry[key];
      });
      return out;
    });
  }
  return value;
}

function isEmptyValue(value) {
  return value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0);
}

// Building a model costs far more than answering it, and a form is evaluated after every change of
// an answer: the last model is kept, and only the answers that changed are set on it again.
var cache = { key: null, survey: null, given: {} };

function modelFor(Survey, surveyJson, locale, key) {
  if (cache.key !== key) {
    cache.key = null;
    var survey = new Survey.SurveyModel(surveyJson);
    if (Survey.surveyLocalization && Survey.surveyLocalization.locales[locale]) survey.locale = locale;
    cache.survey = survey;
    cache.given = {};
    cache.key = key;
  }
  return cache.survey;
}

function applyAnswers(survey, data) {
  var given = cache.given;
  var current = survey.data;
  // A model without answers takes them all at once: one at a time, each reruns every condition.
  if (Object.keys(given).length === 0 && Object.keys(current).length === 0) {
    survey.data = data;
    cache.given = JSON.parse(JSON.stringify(data));
    return;
  }
  Object.keys(given).forEach(function (key) {
    if (!(key in data)) survey.clearValue(key);
  });
  Object.keys(data).forEach(function (key) {
    if (JSON.stringify(data[key]) !== JSON.stringify(current[key])) survey.setValue(key, data[key]);
  });
  cache.given = JSON.parse(JSON.stringify(data));
}

function evaluate(Survey, requestText) {
  var request = JSON.parse(requestText);
  var language = text(request.language) || "nl";
  var locale = LOCALES[language] || language;
  // A model left half-made by an exception is never reused.
  var surveyJson = isObject(request.surveyJson) ? request.surveyJson : {};
  var key = locale + "\n" + JSON.stringify(surveyJson);
  var survey = modelFor(Survey, surveyJson, locale, key);
  cache.key = null;
  var data = isObject(request.data) ? decodeDeep(request.data) : {};
  applyAnswers(survey, data);

  var questions = survey.getAllQuestions(true);
  var valid = survey.validate(true, false);
  var fields = questions.map(fieldOf);
  var values = {};
  var submission = {};
  var state = survey.data;
  Object.keys(data).forEach(function (key) { values[key] = request.data[key]; });
  Object.keys(state).forEach(function (key) {
    var question = survey.getQuestionByValueName(key);
    values[key] = question ? exportValue(question, state[key]) : state[key];
  });
  questions.forEach(function (question) {
    var key = question.getValueName();
    if (state[key] !== undefined) submission[key] = state[key];
  });

  // Fields the caller defines beside the survey take their answers as they are. A template lists
  // every field it fills, also those its form asks for: those are the survey's, shown once.
  var asked = {};
  survey.getAllQuestions(false).forEach(function (question) { asked[question.getValueName()] = true; });
  var extra = Array.isArray(request.fields) ? request.fields.filter(isObject) : [];
  extra.forEach(function (field) {
    var name = text(field.name);
    if (Object.prototype.hasOwnProperty.call(asked, name)) return;
    fields.push(field);
    if (request.data && request.data[name] !== undefined) {
      values[name] = request.data[name];
      submission[name] = decodeDeep(request.data[name]);
    }
    if (field.required === true && isEmptyValue(submission[name])) valid = false;
  });

  var available = Array.isArray(request.availableFiles) ? request.availableFiles : [];
  var fileNames = [];
  questions.forEach(function (question) {
    if (question.getType() !== "file" || !Array.isArray(question.value)) return;
    question.value.forEach(function (file) {
      var name = file && text(file.name);
      if (name && available.indexOf(name) >= 0 && fileNames.indexOf(name) < 0) fileNames.push(name);
    });
  });

  var prompt = "";
  if (request.mode !== "quiz") {
    prompt = questions.filter(function (q) { return !q.isEmpty() && q.getType() !== "html"; })
      .map(function (q) { return text(q.processedTitle || q.name) + ": " + text(q.displayValue && typeof q.displayValue !== "object" ? q.displayValue : JSON.stringify(q.value)); })
      .join("\n");
  }

  cache.key = key;
  return JSON.stringify({
    supported: true,
    prompt: prompt,
    fileNames: fileNames,
    valid: valid,
    fields: fields,
    data: values,
    submissionData: submission
  });
}

// Builds (or finds) the request's model ahead of evaluate: the engine gives building a model more
// time than answering it.
function prepare(Survey, requestText) {
  var request = JSON.parse(requestText);
  var language = text(request.language) || "nl";
  var locale = LOCALES[language] || language;
  var surveyJson = isObject(request.surveyJson) ? request.surveyJson : {};
  var key = locale + "\n" + JSON.stringify(surveyJson);
  var fresh = cache.key !== key;
  var survey = modelFor(Survey, surveyJson, locale, key);
  // A new model takes its first answers here too, so that evaluate sets only the ones that change.
  if (fresh) applyAnswers(survey, isObject(request.data) ? decodeDeep(request.data) : {});
  return "prepared";
}

function createRuntime(Survey) {
  return {
    prepare: function (requestText) { return prepare(Survey, requestText); },
    evaluate: function (requestText) { return evaluate(Survey, requestText); }
  };
}

if (typeof module !== "undefined" && module.exports) module.exports = createRuntime;
