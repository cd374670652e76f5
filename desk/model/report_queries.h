// Every query text the console runs: the class lists of the data module and the report queries,
// as they are set on their datasets. The data module, the reports, the SQL tests (which check
// that each text runs unchanged and gives the rows of native SQLite tables) and the benchmarks
// all read these constants, so that what is tested is what the console runs.
#pragma once

namespace report_queries {

// The shared class list.
inline constexpr const char* tKlass = R"(SELECT IDKLASS, NUM, BUKVA, NAME
FROM "klass.DBF" Klass
ORDER BY NUM, BUKVA)";

// GRADE is the grade as the list shows it: "не дописана" instead for an attempt with fewer
// answer lines than its questions (nt + nf), one whose recorder stopped between the attempt row
// and its last line. The lines are counted through the idkom tag.
inline constexpr const char* qOcenki =
    R"(SELECT answer.IDANS, answer.OCENKA, answer.DATA,answer.KP, Answer.NT, answer.NF, Pupils.FIO,
       CASE WHEN (SELECT COUNT(*) FROM "koment.DBF" Lines WHERE Lines.IDKOM = Answer.IDANS)
                 < Answer.NT + Answer.NF THEN 'не дописана'
            ELSE CAST(answer.OCENKA AS INTEGER) END AS GRADE
FROM "pupils.DBF" Pupils
   INNER JOIN "answer.DBF" Answer
   ON  (Answer.ID_PUPIL = Pupils.IDPUPIL)  
   INNER JOIN "zadacha.DBF" Zadacha
   ON  (Answer.ID_TEMA = Zadacha.TEMA)  
   INNER JOIN "zadacha.DBF" Zadacha1
   ON pupils.ID_klass = Zadacha1.klass
order by
  Pupils.fio)";

inline constexpr const char* qKom =
    R"(SELECT Koment.ID_QUEST, Koment.ANSWTRUE, Koment.NOMANSW, Koment.STRANSW, Koment."TIME"
FROM "answer.DBF" Answer
   INNER JOIN "koment.DBF" Koment
   ON  (Answer.IDANS = Koment.IDKOM)
where
   Koment.IDKOM=:idans
order by id_quest;)";

inline constexpr const char* qOpoTema =
    R"(SELECT DISTINCT Questions.ID_TEMA, Klass.IDKLASS, Questions.NQUEST, Questions.QUESTION,
       COUNT( * ) as n, max(Koment."TIME") as maxt, min(Koment."TIME") as mint,
       Koment.ANSWTRUE, sum(koment."time") as sumt
FROM "answer.DBF" answer
   INNER JOIN "pupils.DBF" Pupils
   ON  (answer.ID_PUPIL = Pupils.IDPUPIL)  
   INNER JOIN "questions.DBF" Questions
   ON  (Questions.ID_TEMA = answer.ID_TEMA)  
   INNER JOIN "koment.DBF" Koment
   ON  (answer.IDANS = Koment.IDKOM)  
   INNER JOIN "klass.DBF" Klass
   ON  (Klass.IDKLASS = Pupils.ID_KLASS)  , "zadacha.DBF" Zadacha
WHERE   (answer.ID_TEMA = :idTEMA)  
   AND  (Koment.ID_QUEST = Questions.NQUEST)
  and (klass.idklass=:idklass)
GROUP BY Questions.ID_TEMA, Klass.IDKLASS, Questions.NQUEST, Questions.QUESTION, Koment.ANSWTRUE
ORDER BY Questions.ID_TEMA, Questions.NQUEST)";

inline constexpr const char* qPupil = R"(SELECT pupils.FIO, pupils.idpupil
FROM "pupils.DBF" Pupils
where pupils.id_klass=:idklass
ORDER BY FIO)";

inline constexpr const char* qOtoPupil =
    R"(SELECT DISTINCT Koment.ANSWTRUE, Koment.NOMANSW, Koment.STRANSW, Koment."TIME", Questions.QUESTION,
               questions.nquest
FROM "answer.DBF" answer
   INNER JOIN "koment.DBF" Koment
   ON  (answer.IDANS = Koment.IDKOM)  
   INNER JOIN "questions.DBF" Questions
   ON  (Questions.ID_TEMA = answer.ID_TEMA)
   INNER JOIN "pupils.DBF" Pupils
   ON  (Pupils.IDPUPIL = answer.ID_PUPIL)
where
   (pupils.idpupil=:idpupil) and (questions.id_tema=:idtema)
   and (Koment.ID_QUEST = Questions.NQUEST)
order by questions.nquest)";

inline constexpr const char* qOcenkiQuik =
    R"(SELECT answer.IDANS, answer.OCENKA, answer.DATA, answer.NT, answer.NF, Pupils.FIO
FROM "pupils.DBF" Pupils
   INNER JOIN "answer.DBF" answer
   ON  (answer.ID_PUPIL = Pupils.IDPUPIL)  
where
  (pupils.id_klass=:idklass) and (answer.ID_TEMA=:idtema)
order by
  Pupils.fio)";

// Its text is the same as that of qKom.
inline constexpr const char* qKomQuik = qKom;

inline constexpr const char* qKomGrup = R"(SELECT Questions.GRUPA, Koment.ANSWTRUE
FROM "questions.DBF" questions, "koment.DBF" koment, "answer.DBF" answer
where
   (Koment.IDKOM=:idans)
   and (koment.IDKOM = answer.IDANS)
  and (answer.ID_TEMA = questions.ID_TEMA)
  AND (questions.NQUEST = koment.ID_QUEST)
order by
   Questions.GRUPA)";

inline constexpr const char* tKlassO = R"(SELECT IDKLASS, NUM, BUKVA, NAME
FROM "klass.DBF" Klass
where
   (num=:paralel)
ORDER BY NUM, BUKVA)";

// Its text is the same as that of qOcenkiQuik.
inline constexpr const char* qOcenkiO = qOcenkiQuik;

// Its text is the same as that of qKom.
inline constexpr const char* qKomO = qKom;

// The item analysis (item_analysis.h): the questions of a topic with their answers and key.
inline constexpr const char* qItemQuestions =
    R"(SELECT Questions.NQUEST, Questions.QUESTION, Questions.ANS1, Questions.ANS2, Questions.ANS3,
       Questions.ANS4, Questions.ANS5, Questions.TRUEANSN
FROM "questions.DBF" Questions
where
   (Questions.ID_TEMA=:idtema)
ORDER BY Questions.NQUEST)";

// The first attempt (smallest IDANS, training mode 2 left out) of each pupil of a class at a
// topic, with its answer lines; an attempt without lines gives one row of nulls beside its key.
inline constexpr const char* qItemLines =
    R"(SELECT Attempts.IDANS, Koment.IDKOM, Koment.ID_QUEST, Koment.ANSWTRUE, Koment.NOMANSW,
       Koment."TIME"
FROM (SELECT MIN(answer.IDANS) AS IDANS
      FROM "pupils.DBF" Pupils
         INNER JOIN "answer.DBF" answer
         ON  (answer.ID_PUPIL = Pupils.IDPUPIL)
      where
         (pupils.id_klass=:idklass) and (answer.ID_TEMA=:idtema)
         and ((answer.REGIM is null) or (answer.REGIM<>2))
      GROUP BY answer.ID_PUPIL) Attempts
   LEFT JOIN "koment.DBF" Koment
   ON  (Koment.IDKOM = Attempts.IDANS)
order by Attempts.IDANS)";

}  // namespace report_queries
